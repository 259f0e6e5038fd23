// gravex-service's command line.
#pragma once

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace servidor {

// Wrong usage: the program prints the usage and exits with 2.
class ErroDeUso : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OpcoesServico {
  std::string host = "127.0.0.1";
  int porta = 8080;
  std::filesystem::path estado;      // empty: the default state file
  std::filesystem::path biblioteca;  // empty: libGravex.so beside the program
  std::chrono::seconds prazo{10};
  bool ajuda = false;
};

// Throws ErroDeUso.
OpcoesServico leOpcoesServico(int argc, const char* const* argv);

// "HOST:PORT", "[IPv6]:PORT"; the port 0 to 65535. Throws ErroDeUso.
void leEndereco(const std::string& texto, std::string& host, int& porta);

extern const char* const kUsoServico;

}  // namespace servidor
