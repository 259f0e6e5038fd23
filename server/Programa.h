// gravex-service as a program: its command line, the users file's
// --add-user, the signals that stop it or reload its certificate, and the
// pieces it serves with, put together. main() only hands over to it.
#pragma once

#include <string_view>

namespace server {

// Gives back the program's exit status.
int executaServico(int argc, char** argv, std::string_view versao);

}  // namespace server
