// The windows read no command line of their own: only --help and --version,
// answered before any window exists so that they need no display. Qt's own
// options (-platform, -style, ...) are left for QApplication.
#pragma once

#include <optional>

namespace platform {

// Prints the help (with `descricao`) or the version ("<program> 1.40") on
// standard output when asked and gives the exit code 0; else nothing.
std::optional<int> respondeAjudaOuVersao(int argc, char** argv, const char* descricao);

}  // namespace platform
