#include "platform/Visivel.h"

#include "platform/Texto8Bits.h"

namespace platform {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void escapaByte(std::string& saida, unsigned char b) {
  const char codigo[4] = {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
  saida.append(codigo, sizeof codigo);
}

// Only for code points up to U+FFFF, which is all the rule names.
void escapaPonto(std::string& saida, char32_t ponto) {
  const char codigo[6] = {'\\', 'u', kHex[(ponto >> 12) & 15], kHex[(ponto >> 8) & 15], kHex[(ponto >> 4) & 15],
                          kHex[ponto & 15]};
  saida.append(codigo, sizeof codigo);
}

bool bidi(char32_t ponto) {
  return ponto == 0x061C || ponto == 0x200E || ponto == 0x200F || (ponto >= 0x202A && ponto <= 0x202E) ||
         (ponto >= 0x2066 && ponto <= 0x2069);
}

}  // namespace

bool controleOculto(char32_t ponto) {
  return ponto < 0x20 || ponto == 0x7F || (ponto >= 0x80 && ponto <= 0x9F) || bidi(ponto);
}

void acrescentaVisivel(std::string& saida, std::string_view bytes, FimDeLinha fim, std::string_view tambem) {
  // Safe runs go in whole.
  std::size_t inicio = 0, i = 0;
  while (i < bytes.size()) {
    char32_t ponto = 0;
    const std::size_t n = sequenciaUtf8(bytes.substr(i), ponto);
    const bool extra = n == 1 && tambem.find(static_cast<char>(ponto)) != std::string_view::npos;
    if (n != 0 && !extra && (!controleOculto(ponto) || (ponto == '\n' && fim == FimDeLinha::Mantem))) {
      i += n;
      continue;
    }
    saida.append(bytes, inicio, i - inicio);
    if (n == 0 || ponto < 0x80)
      escapaByte(saida, static_cast<unsigned char>(bytes[i]));
    else
      escapaPonto(saida, ponto);
    i += n == 0 ? 1 : n;
    inicio = i;
  }
  saida.append(bytes, inicio);
}

std::string visivel(std::string_view bytes, FimDeLinha fim, std::string_view tambem) {
  std::string saida;
  saida.reserve(bytes.size());
  acrescentaVisivel(saida, bytes, fim, tambem);
  return saida;
}

std::string jsonVisivel(std::string json) {
  // Outside its strings JSON is ASCII, and a writer escapes C0 itself: only
  // the characters from U+0080 up are looked at.
  std::size_t i = 0;
  while (i < json.size() && static_cast<unsigned char>(json[i]) < 0x80) ++i;
  if (i == json.size()) return json;
  std::string saida(json, 0, i);
  std::string_view resto = std::string_view(json).substr(i);
  while (!resto.empty()) {
    char32_t ponto = 0;
    std::size_t n = sequenciaUtf8(resto, ponto);
    if (n == 0) n = 1;  // not from a JSON writer: left as it came
    if (n > 1 && controleOculto(ponto))
      escapaPonto(saida, ponto);
    else
      saida.append(resto.substr(0, n));
    resto.remove_prefix(n);
  }
  return saida;
}

}  // namespace platform
