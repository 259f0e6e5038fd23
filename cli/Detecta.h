// gravex detect: the sweep of line settings and protocols on one port,
// with its progress on a terminal, the mapping line it found (written with
// --write by map's rules), the frames seen and how sure; or what was tried
// and seen.
#pragma once

#include <iosfwd>

#include "cli/Comando.h"

namespace cli {

int detecta(const Comando& comando, std::ostream& saida, std::ostream& erros, bool terminal);

}  // namespace cli
