// 8-bit texts whose encoding nobody wrote down, as in a settings file edited
// on Windows or on Linux: bytes that form valid UTF-8 are UTF-8, anything
// else is Windows-1252 (the code page those files were written in). A text
// goes back out in the form it came in, so an edit never turns a stored "ç"
// into a replacement character.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plataforma {

enum class Forma8Bits { Utf8, Windows1252 };

// Well-formed UTF-8: no overlong form, no surrogate, nothing past U+10FFFF.
bool ehUtf8Valido(std::string_view bytes);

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

}  // namespace plataforma
