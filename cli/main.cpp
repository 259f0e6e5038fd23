// gravex: weighing from a shell.
#include <unistd.h>

#include <iostream>
#include <string_view>

#include "Biblioteca.h"
#include "cli/Comando.h"
#include "cli/Executa.h"
#include "cli/Observa.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "watch")
    return cli::observa(argc, argv, std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1);
  cli::Comando comando;
  try {
    comando = cli::leComando(argc, argv);
  } catch (const cli::ErroDeUso& e) {
    std::cerr << cli::queixa(e);
    return 2;
  }
  return cli::executa(comando, plataforma::diretorioDoPrograma(), std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1);
}
