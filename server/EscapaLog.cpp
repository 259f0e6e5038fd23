#include "server/EscapaLog.h"

#include <cstdint>

namespace server {

namespace {

// The length of the valid UTF-8 sequence at the start of `s` (no overlong
// forms, no surrogates, nothing past U+10FFFF), with its code point; 0 when
// there is none.
size_t sequenciaUtf8(std::string_view s, char32_t& ponto) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  size_t n;
  char32_t minimo;
  if (c < 0x80) {
    ponto = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    n = 2, minimo = 0x80, ponto = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, minimo = 0x800, ponto = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, minimo = 0x10000, ponto = c & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    ponto = (ponto << 6) | (b(i) & 0x3F);
  }
  if (ponto < minimo || ponto > 0x10FFFF || (ponto >= 0xD800 && ponto <= 0xDFFF)) return 0;
  return n;
}

bool age(char32_t ponto) {
  return ponto < 0x20 || ponto == 0x7F || ponto == '"' || ponto == '\\' || (ponto >= 0x80 && ponto <= 0x9F) ||
         ponto == 0x200E || ponto == 0x200F || (ponto >= 0x202A && ponto <= 0x202E) ||
         (ponto >= 0x2066 && ponto <= 0x2069);
}

}  // namespace

void escapaParaLog(std::string& linha, std::string_view texto) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  size_t inicio = 0, i = 0;
  while (i < texto.size()) {
    char32_t ponto = 0;
    size_t n = sequenciaUtf8(texto.substr(i), ponto);
    if (n != 0 && !age(ponto)) {
      i += n;
      continue;
    }
    if (n == 0) n = 1;  // one byte of no valid sequence
    linha.append(texto, inicio, i - inicio);
    for (size_t j = i; j < i + n; ++j) {
      const auto c = static_cast<unsigned char>(texto[j]);
      const char codigo[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
      linha.append(codigo, sizeof codigo);
    }
    i += n;
    inicio = i;
  }
  linha.append(texto, inicio);
}

}  // namespace server
