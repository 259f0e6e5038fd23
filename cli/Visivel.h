// Texts from the network or a scale may carry control bytes (an ESC starts a
// terminal command): written to a terminal they are shown, not obeyed.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// `bytes` with every control character written out: C0 controls and DEL as
// \xNN, C1 controls as \u0080..\u009F, bytes that are not UTF-8 as \xNN.
// Printable UTF-8 is kept as it is.
std::string visivel(std::string_view bytes);

}  // namespace cli
