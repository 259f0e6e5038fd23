// gravex ports: the serial ports of this computer, what is plugged in, the
// port name mapped to each and whether it may be opened.
#pragma once

#include <iosfwd>
#include <vector>

#include "gravexlib/portas/Descricao.h"

namespace cli {

// `encontradas`, whoever found them, as 'gravex ports' writes them: a
// table, JSON lines, or the two-line advice when there are none.
void escrevePortas(const std::vector<portas::PortaEncontrada>& encontradas, bool json, std::ostream& saida,
                   bool terminal);

}  // namespace cli
