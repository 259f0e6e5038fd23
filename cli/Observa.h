// gravex watch: one port read over and over, for a technician checking a cable.
#pragma once

#include <filesystem>
#include <iosfwd>

#include "cli/Comando.h"

namespace cli {

// Opens the port once, reads until --count readings or SIGINT/SIGTERM, closes
// it. 0 when it ran; a port that does not open throws platform::Falha.
int observa(const Comando& comando, const std::filesystem::path& diretorioPrograma, std::ostream& saida,
            std::ostream& erros, bool terminal);

}  // namespace cli
