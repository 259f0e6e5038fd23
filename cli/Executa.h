// Runs one gravex command.
#pragma once

#include <filesystem>
#include <iosfwd>

#include "cli/Comando.h"

namespace cli {

// Runs `comando`, writing results to `saida` and failures to `erros`; gives
// back the exit code: 0 done, 1 failed (a reading that brought no weight
// included). `diretorioPrograma` is where the scale library is looked for
// first. `terminal`: `saida` is a terminal, so weights are shown with their
// control characters escaped (failures always are).
int executa(const Comando& comando, const std::filesystem::path& diretorioPrograma, std::ostream& saida,
            std::ostream& erros, bool terminal = false);

}  // namespace cli
