// gravex: weighing from a shell.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/Biblioteca.h"
#include "cli/Comando.h"
#include "cli/Credenciais.h"
#include "cli/Executa.h"
#include "platform/Traducao.h"

int main(int argc, char** argv) {
  platform::iniciaTraducao();
  // First of all, before anything can be slow: the process list shows our
  // arguments to everyone.
  const std::vector<std::string> argumentos = cli::escondeSenhasDosArgumentos(argc, argv, std::cerr);
  std::vector<const char*> copias;
  for (const auto& a : argumentos) copias.push_back(a.c_str());
  cli::Comando comando;
  try {
    comando = cli::leComando(argc, copias.data());
  } catch (const cli::ErroDeUso& e) {
    std::cerr << cli::queixa(e);
    return 2;
  }
  return cli::executa(comando, platform::diretorioDoPrograma(), std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1);
}
