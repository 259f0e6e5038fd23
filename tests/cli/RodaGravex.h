// The gravex command run as a process, for the command's tests: its exit
// status, standard output and standard error. GRAVEX_CLI names the program.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Processo.h"

namespace tests {

struct Resultado {
  int codigo;
  std::string saida, erros;
};

inline Resultado gravex(const std::vector<std::string>& args, const std::map<std::string, std::string>& ambiente = {}) {
  Processo p(GRAVEX_CLI, args, ambiente);
  std::string saida = p.restoDaSaida();
  const int codigo = p.espera();
  return {codigo, saida, p.erros()};
}

inline std::vector<std::string> linhas(const std::string& texto) {
  std::vector<std::string> v;
  std::istringstream entrada(texto);
  for (std::string l; std::getline(entrada, l);) v.push_back(l);
  return v;
}

}  // namespace tests
