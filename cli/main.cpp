// gravex: weighing from a shell.
#include <unistd.h>

#include <iostream>
#include <string_view>

#include "platform/Biblioteca.h"
#include "cli/Comando.h"
#include "cli/Executa.h"
#include "cli/ObservaRemota.h"
#include "platform/Traducao.h"

namespace {

// `gravex watch --url URL` watches a remote scale; without --url the
// watch command reads a local port through the common parser.
bool observaRemota(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) != "watch") return false;
  for (int i = 2; i < argc; ++i)
    if (std::string_view(argv[i]) == "--url" || std::string_view(argv[i]).starts_with("--url=")) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  platform::iniciaTraducao();
  if (observaRemota(argc, argv))
    return cli::observaRemota(argc, argv, std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1);
  cli::Comando comando;
  try {
    comando = cli::leComando(argc, argv);
  } catch (const cli::ErroDeUso& e) {
    std::cerr << cli::queixa(e);
    return 2;
  }
  return cli::executa(comando, platform::diretorioDoPrograma(), std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1);
}
