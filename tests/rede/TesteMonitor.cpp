// gravex monitor down a pipe: the bytes of a scale that sends on its own,
// through ser2net, each line timed, in hex and text, its frames marked; the
// path dropped and back; Ctrl-C ends it cleanly.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>

#include "tests/support/Emulador.h"
#include "tests/support/Processo.h"
#include "tests/support/Ser2net.h"

namespace {

using tests::Ser2net;

// The next line of `p` that matches `padrao`; "" when none came in time.
std::string esperaLinha(tests::Processo& p, const std::string& padrao) {
  const std::regex r(padrao);
  for (int i = 0; i < 200; ++i) {
    const std::string l = p.linha(std::chrono::seconds(10));
    if (l.empty()) return "";
    if (std::regex_search(l, r)) return l;
  }
  return "";
}

TEST(Monitor, BytesEQuadrosQuedaEVoltaCtrlC) {
  if (!Ser2net::instalado()) GTEST_SKIP() << "ser2net is not installed";
  tests::PastaTemporaria pasta;
  tests::Emulador emulador({"--mode", "1", "--every", "100", "--weight", "  1.250 kg"});
  Ser2net servidor(pasta, emulador.caminho(), Ser2net::Modo::Rfc2217);
  tests::Processo monitor(GRAVEX_CLI, {"monitor", servidor.endereco(), "--baud", "9600"},
                          {{"GRAVEX_CONF", (pasta / "nenhum.conf").string()}});

  // "   0.512  02 20 20 31 2e 32 35 30 20 6b 67 03     |.  1.250 kg.|"
  EXPECT_NE(esperaLinha(monitor, R"(^ +\d+\.\d{3}  02 20 20 31 2e 32 35 30 20 6b 67 03 +\|\.  1\.250 kg\.\|$)"), "")
      << monitor.erros();
  EXPECT_NE(esperaLinha(monitor, R"(^ +\d+\.\d{3}  == frame: {3}1\.250 kg \[ok\]$)"), "");

  servidor.para();
  EXPECT_NE(esperaLinha(monitor, "-- lost: " + servidor.endereco()), "");
  servidor.inicia();
  EXPECT_NE(esperaLinha(monitor, "-- back: " + servidor.endereco()), "");
  EXPECT_NE(esperaLinha(monitor, "== frame"), "");

  EXPECT_EQ(monitor.termina(SIGINT), 0) << monitor.erros();
  EXPECT_NE(monitor.restoDaSaida().find("stopped: "), std::string::npos);
}

TEST(Monitor, CaminhoQueNaoAbreFalhaComMotivo) {
  tests::Processo monitor(GRAVEX_CLI, {"monitor", "tcp://127.0.0.1:" + std::to_string(tests::portaLivre())});
  EXPECT_EQ(monitor.espera(), 1);
  EXPECT_NE(monitor.erros().find("connection refused"), std::string::npos) << monitor.erros();
  tests::Processo errado(GRAVEX_CLI, {"monitor", "tcp://127.0.0.1:1", "--format", "9X1"});
  EXPECT_EQ(errado.espera(), 1);
  EXPECT_NE(errado.erros().find("bad line settings"), std::string::npos) << errado.erros();
}

}  // namespace
