/*
 * Converts between UTF-8 and Windows-1252 for 8-bit texts of unknown encoding. sequenciaUtf8 is
 * the one decoder: ehUtf8Valido runs it over a whole text, and utf8ParaWindows1252 and paraUtf8
 * step through a text with it. decodifica8Bits keeps the text as UTF-8 when all of it decodes, and
 * otherwise re-reads every byte through the table. codifica8Bits reverses that, and keeps the
 * UTF-8 text when a character has no Windows-1252 byte. acrescentaUtf8 writes each code point out.
 */
#include "platform/Texto8Bits.h"

#include <cstdint>

namespace platform {

namespace {

// Windows-1252 bytes 0x80 to 0x9F; the rest match their code points.
constexpr char32_t kDe80a9F[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

// The branch follows the code point's size: U+00E7 is below 0x800 and becomes 0xC3 0xA7.
void acrescentaUtf8(std::string& saida, char32_t c) {
  if (c < 0x80) {
    saida += static_cast<char>(c);
  } else if (c < 0x800) {
    saida += static_cast<char>(0xC0 | (c >> 6));
    saida += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    saida += static_cast<char>(0xE0 | (c >> 12));
    saida += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    saida += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    saida += static_cast<char>(0xF0 | (c >> 18));
    saida += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    saida += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    saida += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::size_t sequenciaUtf8(std::string_view s, char32_t& c) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char primeiro = b(0);
  std::size_t n;
  char32_t minimo;
  if (primeiro < 0x80) {
    c = primeiro;
    return 1;
  } else if (primeiro >= 0xC2 && primeiro <= 0xDF) {
    n = 2, minimo = 0x80, c = primeiro & 0x1F;
  } else if (primeiro >= 0xE0 && primeiro <= 0xEF) {
    n = 3, minimo = 0x800, c = primeiro & 0x0F;
  } else if (primeiro >= 0xF0 && primeiro <= 0xF4) {
    n = 4, minimo = 0x10000, c = primeiro & 0x07;
  } else {
    return 0;
  }
  // Checked before any continuation byte is read, so a sequence cut off at the end of the text
  // gives 0 and nothing past the view is read.
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(i) & 0x3F);
  }
  // minimo catches overlong forms: E0 80 80 decodes to 0, which is below 0x800.
  if (c < minimo || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

bool ehUtf8Valido(std::string_view bytes) {
  while (!bytes.empty()) {
    char32_t c;
    const std::size_t n = sequenciaUtf8(bytes, c);
    if (n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

std::string windows1252ParaUtf8(std::string_view bytes) {
  std::string saida;
  saida.reserve(bytes.size());
  for (const char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    // Each byte gives one to three UTF-8 bytes, so the reserved size is only a lower bound.
    acrescentaUtf8(saida, b >= 0x80 && b <= 0x9F ? kDe80a9F[b - 0x80] : char32_t{b});
  }
  return saida;
}

std::optional<std::string> utf8ParaWindows1252(std::string_view utf8) {
  std::string saida;
  while (!utf8.empty()) {
    char32_t c;
    const std::size_t n = sequenciaUtf8(utf8, c);
    if (n == 0) return std::nullopt;
    utf8.remove_prefix(n);
    // ASCII and U+00A0 to U+00FF are their own byte; anything else must be found in the table.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      saida += static_cast<char>(c);
      continue;
    }
    std::size_t i = 0;
    while (i < 32 && kDe80a9F[i] != c) ++i;
    if (i == 32) return std::nullopt;
    // The table index gives back the byte, which inverts windows1252ParaUtf8.
    saida += static_cast<char>(0x80 + i);
  }
  return saida;
}

std::string paraUtf8(std::string_view bytes) {
  std::string saida;
  saida.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t c;
    std::size_t n = sequenciaUtf8(bytes, c);
    // A byte that starts no well-formed sequence is read alone as Windows-1252, so every input
    // byte yields output and the result is always well-formed.
    if (n == 0) {
      const auto b = static_cast<unsigned char>(bytes[0]);
      c = b >= 0x80 && b <= 0x9F ? kDe80a9F[b - 0x80] : char32_t{b};
      n = 1;
    }
    acrescentaUtf8(saida, c);
    bytes.remove_prefix(n);
  }
  return saida;
}

Texto8Bits decodifica8Bits(std::string_view bytes) {
  // Valid UTF-8 is kept byte for byte, with no re-encoding.
  if (ehUtf8Valido(bytes)) return {std::string(bytes), Forma8Bits::Utf8};
  return {windows1252ParaUtf8(bytes), Forma8Bits::Windows1252};
}

std::string codifica8Bits(std::string_view utf8, Forma8Bits forma) {
  if (forma == Forma8Bits::Windows1252)
    if (auto bytes = utf8ParaWindows1252(utf8)) return std::move(*bytes);
  return std::string(utf8);
}

}  // namespace platform
