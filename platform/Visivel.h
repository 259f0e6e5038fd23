// Bytes from a scale, a device or the network, shown on a terminal or written
// to a log: shown, never obeyed. One rule for every place that does it (the
// gravex command, the service's access log, the readings' JSON):
//
//   - C0 controls (U+0000 to U+001F) and DEL, and every byte that is not part
//     of well-formed UTF-8: \xNN, one per byte;
//   - C1 controls (U+0080 to U+009F, a terminal's CSI among them, also when
//     they come from an 8-bit text read by paraUtf8) and the bidirectional
//     controls U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069,
//     which reorder what a reader sees: \uNNNN;
//   - everything else, printable UTF-8 included, as it is.
//
// Hex digits are lower case. A line end the caller means to keep is kept.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Whether the rule escapes the character `ponto` (a code point).
bool controleOculto(char32_t ponto);

// Mantem: '\n' stays as it is (a text of several lines meant as such).
enum class FimDeLinha { Escapa, Mantem };

// Appends `bytes` to `saida` by the rule. `tambem`: ASCII characters escaped
// as \xNN besides the rule's (a log field's quote and the escape's own
// backslash).
void acrescentaVisivel(std::string& saida, std::string_view bytes, FimDeLinha fim = FimDeLinha::Escapa,
                       std::string_view tambem = {});

// `bytes` by the rule.
std::string visivel(std::string_view bytes, FimDeLinha fim = FimDeLinha::Escapa, std::string_view tambem = {});

// A JSON text (valid UTF-8, as nlohmann writes it) with the C1 and
// bidirectional controls inside its strings written as \uNNNN: the same
// values to every reader, and bytes that are safe on a terminal or in a log.
// Text without them comes back byte for byte.
std::string jsonVisivel(std::string json);

}  // namespace platform
