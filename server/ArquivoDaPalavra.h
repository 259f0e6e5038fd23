// The service's configuration word on disk, so that a restart loses nothing.
// The file holds the word in decimal and a line end; it is replaced as a
// whole (written beside, flushed to the disk, renamed over), so a crash or
// a full disk leaves either the old word or the new one, never a torn file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace server {

// Where the word is kept when no --state is given:
// $XDG_STATE_HOME/gravex-service/configuracao, or
// ~/.local/state/gravex-service/configuracao. Empty when neither is known.
std::filesystem::path arquivoDaPalavraPadrao();

// The stored word; nothing when the file does not exist yet. Throws
// platform::Falha when the file cannot be read, holds no word, or is not
// a regular file (a symbolic link, a FIFO: refused without waiting). Run at
// start, it first removes what an earlier run's interrupted write left.
std::optional<int32_t> lePalavra(const std::filesystem::path& arquivo);

// Stores the word, creating the folder if needed. Throws platform::Falha;
// the file on disk is then left as it was.
void gravaPalavra(const std::filesystem::path& arquivo, int32_t palavra);

}  // namespace server
