// Runs one gravex command.
#pragma once

#include <filesystem>
#include <iosfwd>

#include "Comando.h"

namespace cli {

// Runs `comando`, writing results to `saida` and failures to `erros`; gives
// back the exit code: 0 done, 1 failed. `diretorioPrograma` is where the
// scale library is looked for first.
int executa(const Comando& comando, const std::filesystem::path& diretorioPrograma, std::ostream& saida,
            std::ostream& erros);

// A JSON string literal of 8-bit text (UTF-8 kept, other bytes as Latin-1).
std::string textoJson(std::string_view bytes);

}  // namespace cli
