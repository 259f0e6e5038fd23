// gravex map: which device stands behind COM1, COM2...: the mapping in force
// and its file, or one port's line changed or removed.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

// PORT's line in the mapping file made from `palavras` (DEVICE [BAUD] [8N1]
// [timeout=MS] ...), or PORT taken out when `palavras` is empty; only that
// line changes. `sistema`: the computer's file. 0 done, 1 when the file could
// not be written (it is then as it was). Throws UsoErrado for a line the
// mapping would not take.
int mudaMapa(const std::string& porta, std::vector<std::string> palavras, bool sistema, std::ostream& saida,
             std::ostream& erros);

}  // namespace cli
