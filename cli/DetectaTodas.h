// gravex detect --all: every serial port of the computer swept at once.
#pragma once

#include <ostream>
#include <string>

namespace cli {

// Sweeps every serial port found (or those GRAVEX_DETECT_PORTS names,
// separated by spaces), a few at a time, and says which scale is where;
// 0 when a scale was found on any, 1 when on none.
int detectaTodas(bool json, std::ostream& saida, bool terminal);

}  // namespace cli
