// gravex ports and gravex map: finding the scale's port and naming it.
#pragma once

#include <iosfwd>
#include <vector>

#include "cli/Comando.h"
#include "gravexlib/portas/Descricao.h"

namespace cli {

// The serial ports of this machine as a table (or JSON lines); always 0.
int listaPortas(const Comando& comando, std::ostream& saida, bool terminal);

// `encontradas`, whoever found them, as listaPortas writes them: a table,
// JSON lines, or the two-line advice when there are none.
void escrevePortas(const std::vector<portas::PortaEncontrada>& encontradas, const Comando& comando,
                   std::ostream& saida, bool terminal);

// The mapping in force and its file, or one port's line changed or removed.
// 0 done, 1 when the file could not be written (it is then as it was).
// Throws UsoErrado for a line the mapping would not take.
int mapa(const Comando& comando, std::ostream& saida, std::ostream& erros);

}  // namespace cli
