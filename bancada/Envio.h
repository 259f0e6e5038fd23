// The bytes a technician types to send by hand, and the bytes that came shown
// back: pure functions, so that the window and its tests share one rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bancada {

enum class FormaDoEnvio {
  Texto,  // as typed, with \r \n \t \\ and \xHH escapes
  Hex,    // pairs of hex digits, blanks between them allowed ("05", "02 31 03")
};

// The bytes `digitado` stands for; nullopt with the reason in `erro` when it
// does not parse (an unknown escape, a lone hex digit...). Empty text gives
// no bytes, which is not an error.
std::optional<std::string> bytesDoEnvio(std::string_view digitado, FormaDoEnvio forma, std::string& erro);

// "02 31 2e 32 03": every byte as two lower-case hex digits, one blank apart.
std::string emHex(std::string_view bytes);

// The bytes as text a person can read: printable ASCII as it is, the rest
// as the escapes bytesDoEnvio takes (\r, \n, \t, \\, \x05), so that a frame
// shown can be copied into the send line and sent again.
std::string emTexto(std::string_view bytes);

}  // namespace bancada
