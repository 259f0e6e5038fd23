// Which mapping file an edit goes to, and one port's line written into it:
// the one way gravex map and the workbench change Gravex.conf.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace portas {

// The file an edit goes to: the computer's (`sistema`), else $GRAVEX_CONF,
// else the user's own (never the computer's by default, which the user may
// not write). Empty when there is no home to keep the user's file in.
std::filesystem::path arquivoDaEdicao(bool sistema);

// `porta`'s line in `arquivo` replaced by `linha` (a whole line from
// linhaDeMapeamento), or taken out when there is none; nothing is written
// when nothing changes. "" when done, else why not (the file is then as it
// was). `mudou` says whether the file changed.
std::string gravaLinhaDaPorta(const std::filesystem::path& arquivo, const std::string& porta,
                              const std::optional<std::string>& linha, bool& mudou);

}  // namespace portas
