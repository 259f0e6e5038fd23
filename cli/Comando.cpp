/*
 * Formats what goes to standard error: a usage complaint naming the command whose help to read,
 * and one "gravex: warning:" line for each non-empty line of the library's warnings, each text
 * passed through platform::visivel.
 */
#include "cli/Comando.h"

#include <ostream>
#include <sstream>

#include "platform/Traducao.h"
#include "platform/Visivel.h"

namespace cli {

std::string queixa(const UsoErrado& erro) {
  const std::string comando = erro.comando().empty() ? "gravex" : "gravex " + erro.comando();
  return platform::formata(_("gravex: %s\ntry '%s --help'\n"), platform::visivel(erro.what()), comando);
}

void avisa(std::ostream& erros, const std::string& avisos) {
  std::istringstream linhas(avisos);
  for (std::string linha; std::getline(linhas, linha);)
    if (!linha.empty()) erros << platform::formata(_("gravex: warning: %s\n"), platform::visivel(linha));
}

}  // namespace cli
