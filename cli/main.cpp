// gravex: weighing from a shell.
#include <unistd.h>

#include <iostream>

#include "platform/Biblioteca.h"
#include "cli/Comando.h"
#include "cli/Executa.h"
#include "platform/Traducao.h"

int main(int argc, char** argv) {
  platform::iniciaTraducao();
  cli::Comando comando;
  try {
    comando = cli::leComando(argc, argv);
  } catch (const cli::UsoErrado& e) {
    std::cerr << cli::queixa(e);
    return 2;
  }
  return cli::executa(comando, platform::diretorioDoPrograma(), std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1);
}
