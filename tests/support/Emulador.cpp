#include "tests/support/Emulador.h"

#include <signal.h>

#include <chrono>
#include <stdexcept>

namespace tests {

namespace {

// Generous: the machine may be loaded; nothing in the tests waits this long
// when things work.
constexpr std::chrono::seconds kPaciencia{20};

}  // namespace

Emulador::Emulador(std::vector<std::string> opcoes)
    : processo_(std::make_unique<Processo>(GRAVEX_EMULADOR, opcoes)) {
  caminho_ = processo_->linha(kPaciencia);
  if (caminho_.empty()) throw std::runtime_error("the emulator printed no path: " + processo_->erros());
}

Emulador::~Emulador() { encerra(); }

void Emulador::encerra() { processo_->termina(SIGTERM); }

bool Emulador::esperaRelato(const std::string& esperada) {
  for (std::string l = processo_->linha(kPaciencia); !l.empty(); l = processo_->linha(kPaciencia))
    if (l == esperada) return true;
  return false;
}

}  // namespace tests
