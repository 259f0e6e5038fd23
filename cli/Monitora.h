// gravex monitor's loop: the path opened, every byte shown as it comes, the
// path opened again when it drops, until Ctrl-C.
#pragma once

#include <iosfwd>

#include "cli/Comando.h"

namespace cli {

int monitora(const Comando& comando, std::ostream& saida, std::ostream& erros, bool terminal);

}  // namespace cli
