#include "Comando.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include "Codigos.h"

namespace cli {

namespace {

constexpr const char* kUsoGeral =
    "Usage: gravex <command> [options]\n"
    "\n"
    "Reads a Merak scale from a shell: locally through libGravex.so, or through\n"
    "the remote scale service IBalanca (SOAP 1.1 over HTTP).\n"
    "\n"
    "Commands:\n"
    "  read          read the weight (Local, or Remote with --url)\n"
    "  config get    show the service's configuration word\n"
    "  config set    replace the service's configuration word\n"
    "\n"
    "'gravex <command> --help' tells more. Exit codes: 0 done, 1 failed (the\n"
    "failure's message on standard error), 2 wrong usage.\n";

constexpr const char* kUsoLeitura =
    "Usage: gravex read [--port COMn] [--model N] [--mode N] [--library FILE]\n"
    "                   [--repeat N] [--interval MS] [--json]\n"
    "       gravex read --url URL [--repeat N] [--interval MS] [--json]\n"
    "\n"
    "Prints the weight exactly as the scale gave it, followed by a line end.\n"
    "\n"
    "  --port COMn     Local: the port by name (default COM1)\n"
    "  --model N       Local: the model code 0 to 6 (default 0)\n"
    "                    0 MERAK 20 ou 21, 1 MERAK 8, 2 MERAK 24 ou TDK VOX,\n"
    "                    3 LS VOX, 4 KS VOX L, 5 KS VOX 1, 6 MERAK D\n"
    "  --mode N        Local: the mode code (default 0)\n"
    "                    0 the computer asks, 1 the scale sends on its key I\n"
    "  --library FILE  Local: the scale library (default libGravex.so beside\n"
    "                  this program, then the system's library search)\n"
    "  --url URL       Remote: the service's endpoint, such as\n"
    "                  http://host:8080/scripts/merak.exe/soap/IBalanca\n"
    "  --repeat N      read N times (0: until interrupted; default 1)\n"
    "  --interval MS   wait between readings (default 1000)\n"
    "  --json          one JSON object per reading, one per line\n";

constexpr const char* kUsoConfig =
    "Usage: gravex config get --url URL [--json]\n"
    "       gravex config set --url URL WORD\n"
    "       gravex config set --url URL [--port COMn] [--model N] [--mode N]\n"
    "\n"
    "The configuration word packs port index, model and mode:\n"
    "port x 16 + model x 2 + mode, port index 0 for COM1 up to 7 for COM8.\n";

constexpr const char* kUsoConfigGet =
    "Usage: gravex config get --url URL [--json]\n"
    "\n"
    "Prints the service's configuration word in decimal, then on a second line\n"
    "the port, model and mode it holds (port=COMn model=N mode=N).\n"
    "  --json  one JSON object instead\n";

constexpr const char* kUsoConfigSet =
    "Usage: gravex config set --url URL WORD\n"
    "       gravex config set --url URL [--port COMn] [--model N] [--mode N]\n"
    "\n"
    "Sends a configuration word to the service: WORD as given (the service\n"
    "checks nothing), or packed from the fields; a field left out keeps the\n"
    "service's current value. Prints the word sent as 'config get' does.\n"
    "  --port COMn  COM1 to COM8\n"
    "  --model N    0 to 6\n"
    "  --mode N     0 or 1\n";

std::optional<int64_t> inteiro(std::string_view texto, int64_t minimo, int64_t maximo) {
  int64_t valor = 0;
  const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  if (texto.empty() || erro != std::errc() || fim != texto.data() + texto.size() || valor < minimo ||
      valor > maximo)
    return std::nullopt;
  return valor;
}

bool pareceNumero(std::string_view texto) {
  return texto.size() >= 2 && texto[0] == '-' && texto[1] >= '0' && texto[1] <= '9';
}

// Options and positional words of one command, in order.
struct Argumentos {
  std::string nome;
  std::vector<std::pair<std::string, std::string>> opcoes;  // flag, value ("" for switches)
  std::vector<std::string> palavras;
};

Argumentos separa(const std::string& nome, const std::vector<std::string>& args,
                  const std::vector<std::string>& comValor, const std::vector<std::string>& chaves) {
  Argumentos a{nome, {}, {}};
  bool soPalavras = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (soPalavras || arg.rfind("-", 0) != 0 || arg == "-" || pareceNumero(arg)) {
      a.palavras.push_back(arg);
      continue;
    }
    if (arg == "--") {
      soPalavras = true;
      continue;
    }
    std::string valor;
    bool temValor = false;
    if (const auto igual = arg.find('='); igual != std::string::npos) {
      valor = arg.substr(igual + 1);
      arg.resize(igual);
      temValor = true;
    }
    if (arg == "-h") arg = "--help";
    const bool pedeValor = std::find(comValor.begin(), comValor.end(), arg) != comValor.end();
    const bool chave = std::find(chaves.begin(), chaves.end(), arg) != chaves.end() || arg == "--help";
    if (!pedeValor && !chave) throw ErroDeUso(nome, "unknown option '" + arg + "'");
    if (chave && temValor) throw ErroDeUso(nome, arg + " takes no value");
    if (pedeValor && !temValor) {
      if (i + 1 >= args.size()) throw ErroDeUso(nome, arg + " needs a value");
      valor = args[++i];
    }
    a.opcoes.emplace_back(arg, valor);
  }
  return a;
}

bool temAjuda(const Argumentos& a) {
  for (const auto& [opcao, valor] : a.opcoes)
    if (opcao == "--help") return true;
  return false;
}

int32_t modeloDe(const std::string& nome, const std::string& texto) {
  const auto v = inteiro(texto, 0, gravex::kModelos - 1);
  if (!v) throw ErroDeUso(nome, "--model takes a model code 0 to 6, got '" + texto + "'");
  return static_cast<int32_t>(*v);
}

int32_t modoDe(const std::string& nome, const std::string& texto) {
  const auto v = inteiro(texto, 0, gravex::kModos - 1);
  if (!v) throw ErroDeUso(nome, "--mode takes a mode code 0 or 1, got '" + texto + "'");
  return static_cast<int32_t>(*v);
}

Comando leitura(const Argumentos& a) {
  Comando c;
  c.acao = Acao::Leitura;
  c.nome = a.nome;
  if (!a.palavras.empty()) throw ErroDeUso(a.nome, "unexpected '" + a.palavras.front() + "'");
  for (const auto& [opcao, valor] : a.opcoes) {
    if (opcao == "--port") {
      if (valor.empty()) throw ErroDeUso(a.nome, "--port needs a port name such as COM1");
      c.porta = valor;
    } else if (opcao == "--model") {
      c.modelo = modeloDe(a.nome, valor);
    } else if (opcao == "--mode") {
      c.modo = modoDe(a.nome, valor);
    } else if (opcao == "--library") {
      if (valor.empty()) throw ErroDeUso(a.nome, "--library needs a file name");
      c.biblioteca = valor;
    } else if (opcao == "--url") {
      if (valor.empty()) throw ErroDeUso(a.nome, "--url needs a URL");
      c.url = valor;
    } else if (opcao == "--repeat") {
      const auto v = inteiro(valor, 0, INT64_MAX);
      if (!v) throw ErroDeUso(a.nome, "--repeat takes a count (0: until interrupted), got '" + valor + "'");
      c.repeticoes = *v;
    } else if (opcao == "--interval") {
      const auto v = inteiro(valor, 0, 24LL * 3600 * 1000);
      if (!v) throw ErroDeUso(a.nome, "--interval takes milliseconds, got '" + valor + "'");
      c.intervaloMs = *v;
    } else if (opcao == "--json") {
      c.json = true;
    }
  }
  if (!c.url.empty() && (c.porta || c.modelo || c.modo || !c.biblioteca.empty()))
    throw ErroDeUso(a.nome, "--url reads with the service's own configuration: leave out --port, "
                            "--model, --mode and --library (see 'gravex config set')");
  return c;
}

Comando configuracao(const Argumentos& a, bool altera) {
  Comando c;
  c.acao = altera ? Acao::AlteraConfiguracao : Acao::LeConfiguracao;
  c.nome = a.nome;
  for (const auto& [opcao, valor] : a.opcoes) {
    if (opcao == "--url") {
      c.url = valor;
    } else if (opcao == "--json") {
      c.json = true;
    } else if (opcao == "--port") {
      const auto p = valor.size() == 4 && valor.rfind("COM", 0) == 0 ? inteiro(valor.substr(3), 1, 8)
                                                                     : std::nullopt;
      if (!p) throw ErroDeUso(a.nome, "--port takes COM1 to COM8, got '" + valor + "'");
      c.porta = valor;
    } else if (opcao == "--model") {
      c.modelo = modeloDe(a.nome, valor);
    } else if (opcao == "--mode") {
      c.modo = modoDe(a.nome, valor);
    }
  }
  if (c.url.empty()) throw ErroDeUso(a.nome, "--url is required");
  if (!altera) {
    if (!a.palavras.empty()) throw ErroDeUso(a.nome, "unexpected '" + a.palavras.front() + "'");
    return c;
  }
  const bool campos = c.porta || c.modelo || c.modo;
  if (a.palavras.size() > 1) throw ErroDeUso(a.nome, "unexpected '" + a.palavras[1] + "'");
  if (a.palavras.size() == 1) {
    if (campos) throw ErroDeUso(a.nome, "give either WORD or --port/--model/--mode, not both");
    const auto v = inteiro(a.palavras.front(), INT32_MIN, INT32_MAX);
    if (!v) throw ErroDeUso(a.nome, "WORD must be a 32-bit integer, got '" + a.palavras.front() + "'");
    c.palavra = static_cast<int32_t>(*v);
  } else if (!campos) {
    throw ErroDeUso(a.nome, "give WORD or at least one of --port, --model, --mode");
  }
  return c;
}

Comando ajuda(const std::string& nome) {
  Comando c;
  c.acao = Acao::Ajuda;
  c.nome = nome;
  return c;
}

}  // namespace

Comando leComando(int argc, const char* const* argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) throw ErroDeUso("", "no command given");
  const std::string primeiro = args.front();
  if (primeiro == "--help" || primeiro == "-h" || primeiro == "help") return ajuda("");
  if (primeiro == "read") {
    const auto a = separa("read", {args.begin() + 1, args.end()},
                          {"--port", "--model", "--mode", "--library", "--url", "--repeat", "--interval"},
                          {"--json"});
    if (temAjuda(a)) return ajuda("read");
    return leitura(a);
  }
  if (primeiro == "config") {
    if (args.size() < 2 || args[1] == "--help" || args[1] == "-h") {
      if (args.size() < 2) throw ErroDeUso("config", "say 'get' or 'set'");
      return ajuda("config");
    }
    if (args[1] != "get" && args[1] != "set") throw ErroDeUso("config", "unknown command 'config " + args[1] + "'");
    const bool altera = args[1] == "set";
    const std::string nome = "config " + args[1];
    const auto a = separa(nome, {args.begin() + 2, args.end()},
                          altera ? std::vector<std::string>{"--url", "--port", "--model", "--mode"}
                                 : std::vector<std::string>{"--url"},
                          altera ? std::vector<std::string>{} : std::vector<std::string>{"--json"});
    if (temAjuda(a)) return ajuda(nome);
    return configuracao(a, altera);
  }
  throw ErroDeUso("", "unknown command '" + primeiro + "'");
}

std::string uso(const std::string& nome) {
  if (nome == "read") return kUsoLeitura;
  if (nome == "config") return kUsoConfig;
  if (nome == "config get") return kUsoConfigGet;
  if (nome == "config set") return kUsoConfigSet;
  return kUsoGeral;
}

}  // namespace cli
