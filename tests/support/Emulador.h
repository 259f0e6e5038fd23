// gravex-scale-emulator as a real process on a real pseudo-terminal, as the
// serial tests and figures drive it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/Processo.h"

namespace tests {

// gravex-scale-emulator running with the given options until destroyed.
class Emulador {
 public:
  explicit Emulador(std::vector<std::string> opcoes);
  ~Emulador();
  Emulador(const Emulador&) = delete;
  Emulador& operator=(const Emulador&) = delete;

  // The pseudo-terminal it serves, from its first line.
  const std::string& caminho() const { return caminho_; }
  // Waits (generously) for the emulator's report line `linha` (--report).
  bool esperaRelato(const std::string& linha);
  // Stops the emulator now; its pseudo-terminal hangs up.
  void encerra();

 private:
  std::unique_ptr<Processo> processo_;
  std::string caminho_;
};

}  // namespace tests
