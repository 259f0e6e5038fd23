/*
 * Runs programs for the tests. The first argument is located the way a shell finds it, and the
 * exit code, stdout and stderr are collected through tests::Processo. If the lookup fails, 127 and
 * a "not found" message are returned instead of starting anything.
 */
#include "tests/packaging/Comandos.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/PastaTemporaria.h"
#include "tests/support/Processo.h"

namespace tests {

namespace {

// A name with a slash is used as given. Otherwise each PATH entry is tried in order, with an empty
// entry meaning the current folder, and the first executable wins. No match gives an empty string.
std::string noPath(const std::string& programa) {
  if (programa.find('/') != std::string::npos) return programa;
  const char* path = std::getenv("PATH");
  std::istringstream pastas(path ? path : "/usr/bin:/bin");
  for (std::string pasta; std::getline(pastas, pasta, ':');) {
    const std::string candidato = (pasta.empty() ? "." : pasta) + "/" + programa;
    if (access(candidato.c_str(), X_OK) == 0) return candidato;
  }
  return "";
}

}  // namespace

bool existe(const std::string& programa) { return !noPath(programa).empty(); }

Saida executa(std::vector<std::string> argumentos, const std::map<std::string, std::string>& ambiente) {
  const std::string programa = noPath(argumentos.at(0));
  if (programa.empty()) return {127, "", argumentos[0] + ": not found"};
  argumentos.erase(argumentos.begin());
  Processo p(programa, argumentos, ambiente);
  std::string saida = p.restoDaSaida();
  const int codigo = p.espera();
  return {codigo, saida, p.erros()};
}

}  // namespace tests
