// gravex: weighing from a shell.
#include <iostream>

#include "Biblioteca.h"
#include "Comando.h"
#include "Executa.h"

int main(int argc, char** argv) {
  cli::Comando comando;
  try {
    comando = cli::leComando(argc, argv);
  } catch (const cli::ErroDeUso& e) {
    std::cerr << "gravex: " << e.what() << "\n\n" << cli::uso(e.comando());
    return 2;
  }
  return cli::executa(comando, plataforma::diretorioDoPrograma(), std::cout, std::cerr);
}
