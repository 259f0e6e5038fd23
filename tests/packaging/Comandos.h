// Running a tool of the system (nm, man, desktop-file-validate...) or an
// installed program and taking all it says.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tests {

struct Saida {
  int codigo;
  std::string saida, erros;
};

// Runs `argumentos` (the first one found on the PATH unless it holds a
// slash), with `ambiente` added to this process's environment.
Saida executa(std::vector<std::string> argumentos, const std::map<std::string, std::string>& ambiente = {});

// True when `programa` is on the PATH.
bool existe(const std::string& programa);

}  // namespace tests
