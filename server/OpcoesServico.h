// gravex-service's command line.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "gravexlib/Mapeamento.h"
#include "server/Acesso.h"
#include "server/Http.h"

namespace server {

// Wrong usage: the program says what is wrong in one line, points at --help
// and exits with 2.
class ErroDeUsoDoServico : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OpcoesServico {
  std::string host = "127.0.0.1";
  int porta = 8080;
  std::filesystem::path estado;      // empty: the default state file
  std::filesystem::path biblioteca;  // empty: libGravex.so beside the program
  LimitesHttp limites;  // --timeout, --max-*, --interval
  bool metricasPublicas = false;           // /metrics without credentials, from loopback
  std::string publica;                     // mqtt[s]://HOST:PORT/TOPIC; empty: none
  std::chrono::milliseconds intervaloPublicacao{1000};
  std::filesystem::path credenciaisPublicacao;  // "user:password", private to its owner
  std::filesystem::path caPublicacao;           // empty: the system's store
  bool publicaPorNome = false;                  // --publish-by-name: TOPIC/NAME rather than TOPIC/COMn
  std::string balancas;                         // --scales: "COM1,COM3" or "all"; empty: none
  std::optional<boost::asio::ip::tcp::endpoint> modbus;  // --modbus
  bool comandosModbus = false;                  // --modbus-commands
  std::vector<Rede> comandosModbusDe;           // --modbus-allow; empty: every address let in
  std::filesystem::path certificado, chave;  // TLS when both are given
  std::filesystem::path usuarios;             // empty: no credentials asked
  bool somenteLeitura = false;
  std::vector<Rede> permitidas;               // empty: every address
  std::vector<std::string> nomesDoServidor;   // --server-name, besides the machine's
  bool httpComSenha = false;                  // --allow-plain-http-auth
  std::optional<std::string> novoUsuario;     // --add-user NAME
  Papel papel = Papel::Leitor;               // its --role
  std::optional<std::string> usuarioRemovido;  // --remove-user NAME
  bool ajuda = false;
  bool versao = false;
};

// Throws ErroDeUsoDoServico.
OpcoesServico leOpcoesServico(int argc, const char* const* argv);

// Why these options would send passwords in clear text over the network
// (users without TLS on an address other than loopback, not allowed with
// --allow-plain-http-auth), or nothing when they would not.
std::optional<std::string> senhasExpostas(const OpcoesServico& opcoes);

// Whether Modbus writes tare and zero, from which addresses (none: every
// address let in), and the start-up log line that says so and why.
struct ComandosModbus {
  bool ligados = false;
  std::vector<Rede> de;
  std::string linha;
};
ComandosModbus comandosModbus(const OpcoesServico& opcoes);

// Where --add-user and --remove-user write when --users is not given.
inline constexpr const char* kUsuariosPadrao = "/etc/gravex/users";

// --scales: "COM1,COM3" or "all" (every port the mapping file names that is
// not simulated, plus `configurada`), as port numbers, ascending and once
// each. Throws std::invalid_argument naming what is not a port.
std::vector<int> portasPedidas(std::string_view lista, const gravexlib::Mapeamento& mapa, int configurada);

// "HOST:PORT", "[IPv6]:PORT"; the port 0 to 65535. Throws ErroDeUsoDoServico.
void leEndereco(const std::string& texto, std::string& host, int& porta);

extern const char* const kUsoServico;

}  // namespace server
