// What a client sends goes into the access log only as text that cannot act
// on a terminal or reorder what a reader sees.
#pragma once

#include <string>
#include <string_view>

namespace server {

// Appends `texto` to `linha` with every byte that could act escaped as \xNN:
// C0 controls, DEL, '"' and '\\'; the C1 controls (U+0080 to U+009F, a
// terminal's CSI among them) and the bidirectional controls (U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069) byte by byte; and every byte that is
// not part of valid UTF-8. Other UTF-8 passes as it is.
void escapaParaLog(std::string& linha, std::string_view texto);

}  // namespace server
