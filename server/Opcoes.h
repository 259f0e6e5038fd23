// gravex-service's command line.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace servidor {

// Wrong usage: the program says what is wrong in one line, points at --help
// and exits with 2.
class ErroDeUso : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OpcoesServico {
  std::string host = "127.0.0.1";
  int porta = 8080;
  std::filesystem::path estado;      // empty: the default state file
  std::filesystem::path biblioteca;  // empty: libGravex.so beside the program
  std::chrono::seconds prazo{10};          // a whole request, from its first byte
  std::chrono::seconds prazoOcioso{15};    // between requests on one connection
  size_t maiorCabecalho = 8 * 1024;        // request line and header fields, bytes
  size_t maisCampos = 64;                  // header fields
  size_t maiorPedido = 64 * 1024;          // body, whatever its framing
  size_t maxConexoes = 1024;
  size_t maxConexoesPorCliente = 64;
  std::chrono::milliseconds intervalo{500};  // the live page's readings
  bool metricasPublicas = false;           // /metrics without credentials, from loopback
  std::string publica;                     // mqtt[s]://HOST:PORT/TOPIC; empty: none
  std::chrono::milliseconds intervaloPublicacao{1000};
  std::filesystem::path credenciaisPublicacao;  // "user:password", private to its owner
  std::filesystem::path caPublicacao;           // empty: the system's store
  bool ajuda = false;
  bool versao = false;
};

// Throws ErroDeUso.
OpcoesServico leOpcoesServico(int argc, const char* const* argv);

// "HOST:PORT", "[IPv6]:PORT"; the port 0 to 65535. Throws ErroDeUso.
void leEndereco(const std::string& texto, std::string& host, int& porta);

extern const char* const kUsoServico;

}  // namespace servidor
