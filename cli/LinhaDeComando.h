// gravex's command line: the commands of cli/Comandos.cpp as CLI11
// subcommands, read, checked and run.
#pragma once

#include <string>
#include <vector>

#include "cli/Comando.h"

namespace cli {

// Runs what `argumentos` (the words after the program's name) ask for:
// 0 done, 1 failed (the reason on `saida.erros`), 2 wrong usage (one line
// saying what is wrong and where the help is).
int executa(const std::vector<std::string>& argumentos, const Saida& saida);

}  // namespace cli
