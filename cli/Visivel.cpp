/*
 * Walks the bytes one UTF-8 sequence at a time. Printable sequences are copied whole, and controls
 * and undecodable bytes are written as escapes, so a terminal shows them rather than obeys them.
 */
#include "cli/Visivel.h"

#include <cstdio>

#include "platform/Texto8Bits.h"

namespace cli {

std::string visivel(std::string_view bytes) {
  std::string saida;
  saida.reserve(bytes.size());
  char codigo[8];
  while (!bytes.empty()) {
    char32_t ponto = 0;
    const size_t n = platform::sequenciaUtf8(bytes, ponto);
    // An undecodable byte (n is 0) is escaped on its own, and the walk goes on from the next byte.
    if (n == 0 || ponto < 0x20 || ponto == 0x7F) {
      std::snprintf(codigo, sizeof codigo, "\\x%02x", static_cast<unsigned char>(bytes[0]));
      saida += codigo;
      bytes.remove_prefix(1);
      continue;
    }
    if (ponto >= 0x80 && ponto < 0xA0) {
      std::snprintf(codigo, sizeof codigo, "\\u%04x", static_cast<unsigned>(ponto));
      saida += codigo;
    } else {
      saida.append(bytes.substr(0, n));
    }
    bytes.remove_prefix(n);
  }
  return saida;
}

}  // namespace cli
