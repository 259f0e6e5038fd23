// Which mapping file an edit goes to, and one port's line written into it:
// the one way gravex map and the workbench change Gravex.conf.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace portas {

// The file an edit goes to: the computer's (`sistema`), else $GRAVEX_CONF,
// else the user's own (never the computer's by default, which the user may
// not write). Empty when there is no home to keep the user's file in.
std::filesystem::path arquivoDaEdicao(bool sistema);

// What writing one port's line did.
struct LinhaGravada {
  std::optional<std::string> linha;  // the line now in the file; none when taken out
  bool mudou = false;                // whether the file changed
  std::string recusa;                // the words' fault, read against the file's line
};

// `porta`'s line in `arquivo` made from `palavras`, as the file is at the
// moment of writing: a device and its settings (a new device or new settings
// keep the scale's name and place), or name=/place= words alone (the rest of
// the line stays); no words take the port out. Nothing is written when
// nothing changes or the words are refused (`feita.recusa`). "" when done,
// else why the file could not be written (it is then as it was).
std::string gravaLinhaDaPorta(const std::filesystem::path& arquivo, const std::string& porta,
                              const std::vector<std::string>& palavras, LinhaGravada& feita);

}  // namespace portas
