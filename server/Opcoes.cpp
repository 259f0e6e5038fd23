/*
 * Reads gravex-service's arguments into OpcoesServico, taking each value either as --name=value or
 * as the next argument, and throws ErroDeUso on anything it does not accept. Only --listen,
 * --state, --library, --timeout and --help or -h are read, so the other fields keep their
 * defaults. A later option overrides an earlier one.
 */
#include "Opcoes.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace servidor {

const char* const kUsoServico =
    "Usage: gravex-service [--listen HOST:PORT] [--state FILE] [--library FILE] [--timeout SECONDS]\n"
    "\n"
    "Offers the scale behind libGravex.so as the remote scale service IBalanca\n"
    "(SOAP 1.1 over HTTP) at http://HOST:PORT/scripts/merak.exe/soap/IBalanca,\n"
    "with its WSDL at http://HOST:PORT/scripts/merak.exe/wsdl/IBalanca.\n"
    "The endpoint's URL is the first line on standard output; one access-log\n"
    "line per request goes to standard error. SIGINT or SIGTERM stop it.\n"
    "\n"
    "  --listen HOST:PORT  address to listen on (default 127.0.0.1:8080; port 0\n"
    "                      takes any free port; [::1]:PORT for IPv6)\n"
    "  --state FILE        where the configuration word is kept (default\n"
    "                      $XDG_STATE_HOME/gravex-service/configuracao, else\n"
    "                      ~/.local/state/gravex-service/configuracao)\n"
    "  --library FILE      the scale library (default libGravex.so beside this\n"
    "                      program, then the system's library search)\n"
    "  --timeout SECONDS   how long a client may take to send a request or to\n"
    "                      take its answer (default 10)\n"
    "  --help              this text\n";

namespace {

// The whole text must be a number within range. from_chars takes no + sign and no spaces, and the
// end check rejects trailing text such as 80x.
std::optional<long> numero(std::string_view texto, long minimo, long maximo) {
  long valor = 0;
  const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  if (texto.empty() || erro != std::errc() || fim != texto.data() + texto.size() || valor < minimo ||
      valor > maximo)
    return std::nullopt;
  return valor;
}

}  // namespace

void leEndereco(const std::string& texto, std::string& host, int& porta) {
  // The last colon splits, so [::1]:8080 gives host ::1 and port 8080 once the brackets go. A text
  // like host: fails, because an empty port is not a number.
  const auto separador = texto.rfind(':');
  if (separador == std::string::npos) throw ErroDeUso("--listen takes HOST:PORT, got '" + texto + "'");
  std::string nome = texto.substr(0, separador);
  if (nome.size() >= 2 && nome.front() == '[' && nome.back() == ']') nome = nome.substr(1, nome.size() - 2);
  const auto valor = numero(std::string_view(texto).substr(separador + 1), 0, 65535);
  if (nome.empty() || !valor) throw ErroDeUso("--listen takes HOST:PORT, got '" + texto + "'");
  // host and porta change only after both parts pass.
  host = nome;
  porta = static_cast<int>(*valor);
}

OpcoesServico leOpcoesServico(int argc, const char* const* argv) {
  OpcoesServico opcoes;
  for (int i = 1; i < argc; ++i) {
    std::string opcao = argv[i];
    std::string valor;
    bool temValor = false;
    // Only arguments starting with -- are split, at their first =, so --listen=[::1]:80 keeps its
    // colons in the value.
    if (const auto igual = opcao.find('='); opcao.rfind("--", 0) == 0 && igual != std::string::npos) {
      valor = opcao.substr(igual + 1);
      opcao.resize(igual);
      temValor = true;
    }
    // --help=x also sets ajuda, dropping its value.
    if (opcao == "--help" || opcao == "-h") {
      opcoes.ajuda = true;
      continue;
    }
    if (opcao != "--listen" && opcao != "--state" && opcao != "--library" && opcao != "--timeout")
      throw ErroDeUso("unknown option '" + opcao + "'");
    if (!temValor) {
      if (i + 1 >= argc) throw ErroDeUso(opcao + " needs a value");
      // The next argument is taken as it is, even if it starts with --: --state --listen makes
      // --listen the state file.
      valor = argv[++i];
    }
    if (opcao == "--listen") {
      leEndereco(valor, opcoes.host, opcoes.porta);
    } else if (opcao == "--state") {
      if (valor.empty()) throw ErroDeUso("--state needs a file name");
      opcoes.estado = valor;
    } else if (opcao == "--library") {
      if (valor.empty()) throw ErroDeUso("--library needs a file name");
      opcoes.biblioteca = valor;
    } else {
      // Accepts 1 to 3600 seconds; 0, negatives and trailing text are refused.
      const auto segundos = numero(valor, 1, 3600);
      if (!segundos) throw ErroDeUso("--timeout takes 1 to 3600 seconds, got '" + valor + "'");
      opcoes.prazo = std::chrono::seconds(*segundos);
    }
  }
  return opcoes;
}

}  // namespace servidor
