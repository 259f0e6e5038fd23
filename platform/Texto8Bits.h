// 8-bit texts whose encoding nobody wrote down, as in a settings file edited
// on Windows or on Linux: bytes that form valid UTF-8 are UTF-8, anything
// else is Windows-1252 (the code page those files were written in). A text
// goes back out in the form it came in, so an edit never turns a stored "ç"
// into a replacement character.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class Forma8Bits { Utf8, Windows1252 };

// Well-formed UTF-8: no overlong form, no surrogate, nothing past U+10FFFF.
bool ehUtf8Valido(std::string_view bytes);

// One well-formed UTF-8 sequence at the start of `bytes` (not empty): its
// length and code point, or 0 when the first byte starts none.
std::size_t sequenciaUtf8(std::string_view bytes, char32_t& ponto);

// Appends the UTF-8 form of `ponto`.
void acrescentaUtf8(std::string& saida, char32_t ponto);

// Every byte is a character; the five bytes Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the same
// number, as Windows itself maps them, so they come back unchanged.
std::string windows1252ParaUtf8(std::string_view bytes);

// The Windows-1252 bytes of a UTF-8 text; nothing when a character has none.
std::optional<std::string> utf8ParaWindows1252(std::string_view utf8);

struct Texto8Bits {
  std::string utf8;
  Forma8Bits forma = Forma8Bits::Utf8;
};

// The text of `bytes` by the rule above, with the form it was found in.
Texto8Bits decodifica8Bits(std::string_view bytes);

// `utf8` in `forma`; a text that Windows-1252 cannot hold stays UTF-8.
std::string codifica8Bits(std::string_view utf8, Forma8Bits forma);

// The UTF-8 text of `bytes` (a scale's weight, a port name) for showing it:
// each well-formed UTF-8 sequence stays as it is, every other byte is read
// as Windows-1252. Nothing is dropped, and nothing invalid goes out.
std::string paraUtf8(std::string_view bytes);

// Calls `acao(char32_t)` for each character of `bytes` read as paraUtf8 reads it.
template <class Acao>
void percorreUtf8(std::string_view bytes, Acao acao) {
  const std::string utf8 = paraUtf8(bytes);
  std::string_view resto = utf8;
  while (!resto.empty()) {
    char32_t ponto = 0;
    const std::size_t n = sequenciaUtf8(resto, ponto);
    acao(ponto);
    resto.remove_prefix(n);
  }
}

}  // namespace platform
