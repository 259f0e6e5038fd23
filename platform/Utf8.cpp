/*
 * Decodes and re-encodes UTF-8 for scale texts. paraUtf8 runs percorreUtf8 over the bytes and
 * appends each code point it yields through acrescentaUtf8. Whatever sequenciaUtf8 rejects arrives
 * as the code point of the same value, as Latin-1.
 */
#include "platform/Utf8.h"

namespace texto {

size_t sequenciaUtf8(std::string_view b, char32_t& ponto) {
  const auto c = static_cast<unsigned char>(b[0]);
  size_t n;
  if (c < 0x80) {
    ponto = c;
    return 1;
  }
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    ponto = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    ponto = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    ponto = c & 0x07;
  } else {
    return 0;
  }
  // A cut-off sequence gives 0, and percorreUtf8 then takes its first byte alone.
  if (b.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    const auto d = static_cast<unsigned char>(b[i]);
    if ((d & 0xC0) != 0x80) return 0;
    ponto = (ponto << 6) | (d & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
  const bool longaDemais = (n == 3 && ponto < 0x800) || (n == 4 && ponto < 0x10000);
  // Two-byte forms need no overlong check, because a lead of 0xC2 or more already yields at least
  // 0x80.
  if (longaDemais || ponto > 0x10FFFF || (ponto >= 0xD800 && ponto <= 0xDFFF)) return 0;
  return n;
}

void acrescentaUtf8(std::string& saida, char32_t ponto) {
  if (ponto < 0x80) {
    saida += static_cast<char>(ponto);
  } else if (ponto < 0x800) {
    saida += static_cast<char>(0xC0 | (ponto >> 6));
    saida += static_cast<char>(0x80 | (ponto & 0x3F));
  } else if (ponto < 0x10000) {
    saida += static_cast<char>(0xE0 | (ponto >> 12));
    saida += static_cast<char>(0x80 | ((ponto >> 6) & 0x3F));
    saida += static_cast<char>(0x80 | (ponto & 0x3F));
  } else {
    saida += static_cast<char>(0xF0 | (ponto >> 18));
    saida += static_cast<char>(0x80 | ((ponto >> 12) & 0x3F));
    saida += static_cast<char>(0x80 | ((ponto >> 6) & 0x3F));
    saida += static_cast<char>(0x80 | (ponto & 0x3F));
  }
}

std::string paraUtf8(std::string_view bytes) {
  std::string saida;
  saida.reserve(bytes.size());
  // The output can be longer than the input: a lone 0xE9 becomes C3 A9.
  percorreUtf8(bytes, [&](char32_t c) { acrescentaUtf8(saida, c); });
  return saida;
}

}  // namespace texto
