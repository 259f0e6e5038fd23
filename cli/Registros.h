// Where gravex keeps the weighings it records on this computer.
#pragma once

#include <filesystem>

namespace cli {

// $XDG_STATE_HOME/gravex/registros.db ($HOME/.local/state when it is not
// set); the folder made (mode 0700) when `cria`.
std::filesystem::path armazemDoUsuario(bool cria);

}  // namespace cli
