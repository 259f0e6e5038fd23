// gravex: weighing from a shell.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/Credenciais.h"
#include "cli/LinhaDeComando.h"
#include "platform/Biblioteca.h"
#include "platform/Traducao.h"

int main(int argc, char** argv) {
  platform::iniciaTraducao();
  // First of all, before anything can be slow: the process list shows our
  // arguments to everyone.
  std::vector<std::string> argumentos = cli::escondeSenhasDosArgumentos(argc, argv, std::cerr);
  if (!argumentos.empty()) argumentos.erase(argumentos.begin());
  return cli::executa(argumentos, {std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1, platform::diretorioDoPrograma()});
}
