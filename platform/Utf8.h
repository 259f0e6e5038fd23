// Texts from a scale are 8-bit bytes of unknown encoding; XML and JSON want
// UTF-8. Bytes that form valid UTF-8 are taken as such, every other byte is
// read as Latin-1, so nothing is dropped and nothing invalid goes out.
#pragma once

#include <string>
#include <string_view>

namespace texto {

// Calls `acao(char32_t)` for each character of `bytes`.
template <class Acao>
void percorreUtf8(std::string_view bytes, Acao acao);

// Appends the UTF-8 form of `ponto`.
void acrescentaUtf8(std::string& saida, char32_t ponto);

// The bytes as valid UTF-8.
std::string paraUtf8(std::string_view bytes);

// One valid UTF-8 sequence at the start of `bytes` (not empty): its length
// and code point, or 0 when the first byte starts none.
size_t sequenciaUtf8(std::string_view bytes, char32_t& ponto);

template <class Acao>
void percorreUtf8(std::string_view bytes, Acao acao) {
  while (!bytes.empty()) {
    char32_t ponto = 0;
    size_t n = sequenciaUtf8(bytes, ponto);
    if (n == 0) {
      ponto = static_cast<unsigned char>(bytes[0]);
      n = 1;
    }
    acao(ponto);
    bytes.remove_prefix(n);
  }
}

}  // namespace texto
