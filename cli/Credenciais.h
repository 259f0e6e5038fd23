// Credentials for a service that asks for them, kept off the command line:
// another user of the machine reads every process's arguments
// (/proc/PID/cmdline, ps).
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

// Copies the arguments, then overwrites in place the password of every URL
// among them (service::senhaDaUrl) so that the process list shows '*'
// instead. The copies keep the password for the command's own use. Writes
// one warning to `avisos` when there was any, saying how to avoid it.
std::vector<std::string> escondeSenhasDosArgumentos(int argc, char** argv, std::ostream& avisos);

// Where the password of --user comes from, first found first: the file of
// --password-file (refused when its group or others may read it), the
// environment's GRAVEX_PASSWORD, else a prompt on the terminal without echo.
// Throws platform::Falha saying how to give one when none is found.
std::string senhaDe(const std::string& usuario, const std::filesystem::path& arquivo);

}  // namespace cli
