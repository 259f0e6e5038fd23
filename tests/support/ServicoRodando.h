// gravex-service as a real process on an ephemeral loopback port. Header
// only: the including target defines GRAVEX_SERVICE (the program) and
// GRAVEX_FAKES_DIR (the fake libraries), and depends on both.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/PastaTemporaria.h"
#include "tests/support/Processo.h"

namespace tests {

inline const std::string kFakeCompleta = std::string(GRAVEX_FAKES_DIR) + "/completa/libGravex.so";

// One running service and what it needs around it; on 127.0.0.1 unless
// `args` give another --listen.
class ServicoRodando {
 public:
  ServicoRodando(const tests::PastaTemporaria& pasta, std::vector<std::string> args,
                 std::map<std::string, std::string> ambiente = {}) {
    if (std::find(args.begin(), args.end(), "--listen") == args.end())
      args.insert(args.begin(), {"--listen", "127.0.0.1:0"});
    args.insert(args.begin(), {"--state", (pasta / "estado").string()});
    ambiente.emplace("GRAVEX_CONF", tests::mapaSimulado(pasta).string());
    processo_ = std::make_unique<tests::Processo>(GRAVEX_SERVICE, args, ambiente);
    url_ = processo_->linha();
    std::smatch m;
    // On a wildcard address the first URL names one of the machine's
    // addresses; the port is the same on all.
    if (!std::regex_match(url_, m, std::regex(R"(https?://[^/]+:(\d+)/scripts/merak\.exe/soap/IBalanca)")))
      throw std::runtime_error("no URL on the first line: '" + url_ + "'\n" + processo_->erros());
    porta_ = std::stoi(m[1]);
  }
  const std::string& url() const { return url_; }
  int porta() const { return porta_; }
  tests::Processo& processo() { return *processo_; }

 private:
  std::unique_ptr<tests::Processo> processo_;
  std::string url_;
  int porta_ = 0;
};

}  // namespace tests
