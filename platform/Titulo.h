// The application title and the text of the default failure report.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The program file's name without its directory, cut at its first period,
// every letter after the first in lower case: "/x/GravexMerak" -> "Gravexmerak".
std::string tituloAplicacao(std::string_view caminhoPrograma);

// The message as the default failure report shows it: a full stop is added
// when the last character's code is above that of "." (so after a letter or
// a digit, not after "." or "!").
std::string textoDoRelatorio(std::string_view mensagem);

}  // namespace platform
