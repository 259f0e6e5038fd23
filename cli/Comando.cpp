#include "cli/Comando.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdlib>
#include <cstdint>
#include <vector>

#include "scale/Codigos.h"
#include "platform/Texto.h"
#include "platform/Traducao.h"
#include "service/TransporteHttp.h"

namespace cli {

namespace {

constexpr const char* kUsoGeral =
    N_("Usage: gravex <command> [options]\n"
    "\n"
    "Reads a Merak scale from a shell: locally through libGravex.so, or through\n"
    "the remote scale service IBalanca (SOAP 1.1 over HTTP).\n"
    "\n"
    "Commands:\n"
    "  read          read the weight (Local, or Remote with --url)\n"
    "  config get    show the service's configuration word\n"
    "  config set    replace the service's configuration word\n"
    "  ports         list the serial ports, what is plugged in and who may open them\n"
    "  map           show or change which device stands behind COM1, COM2...\n"
    "  watch         a live view of one port's readings, for checking a cable\n"
    "                (or of a remote scale, with --url URL)\n"
    "  monitor       the raw bytes on a port's wire, with frames marked\n"
    "  detect        find a scale's baud rate, line settings and protocol\n"
    "  tare, zero    tare or zero the scale on a port (where its protocol can)\n"
    "\n"
    "  --version     the version of gravex\n"
    "\n"
    "'gravex <command> --help' tells more. Exit codes: 0 done, 1 failed (the\n"
    "failure's message on standard error), 2 wrong usage.\n");

constexpr const char* kUsoLeitura =
    N_("Usage: gravex read [--port COMn] [--model N] [--mode N] [--library FILE]\n"
    "                   [--repeat N] [--interval MS] [--json]\n"
    "                   [--stable [--within G] [--for MS] [--timeout MS]]\n"
    "       gravex read --url URL [--repeat N] [--interval MS] [--json]\n"
    "\n"
    "Prints the weight exactly as the scale gave it, followed by a line end\n"
    "(control characters shown escaped on a terminal). No weight within the\n"
    "scale's wait is a failure: the reason on standard error, exit code 1.\n"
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
    "  --json          one JSON object per reading, one per line\n"
    "  --stable        Local: read until the scale says its weight is stable;\n"
    "                  where its protocol cannot tell, until readings stay\n"
    "                  within --within G (default 0) for --for MS (default\n"
    "                  1000); no longer than --timeout MS (default 10000)\n");

constexpr const char* kUsoTara =
    N_("Usage: gravex tare PORT [--library FILE]\n"
    "       gravex zero PORT [--library FILE]\n"
    "\n"
    "Tares or zeroes the scale on PORT by its protocol's command (protocol=\n"
    "command and others that have one; see the README). A protocol without the\n"
    "command, a scale that refuses or does not answer: the reason on standard\n"
    "error, exit code 1.\n");

constexpr const char* kUsoConfig =
    N_("Usage: gravex config get --url URL [--json]\n"
    "       gravex config set --url URL WORD\n"
    "       gravex config set --url URL [--port COMn] [--model N] [--mode N]\n"
    "\n"
    "The configuration word packs port index, model and mode:\n"
    "port x 16 + model x 2 + mode, port index 0 for COM1 up to 7 for COM8.\n");

constexpr const char* kUsoConfigGet =
    N_("Usage: gravex config get --url URL [--json]\n"
    "\n"
    "Prints the service's configuration word in decimal, then on a second line\n"
    "the port, model and mode it holds (port=COMn model=N mode=N).\n"
    "  --json  one JSON object instead\n");

constexpr const char* kUsoConfigSet =
    N_("Usage: gravex config set --url URL WORD\n"
    "       gravex config set --url URL [--port COMn] [--model N] [--mode N]\n"
    "\n"
    "Sends a configuration word to the service: WORD as given (the service\n"
    "checks nothing), or packed from the fields; a field left out keeps the\n"
    "service's current value. Prints the word sent as 'config get' does.\n"
    "  --port COMn  COM1 to COM8\n"
    "  --model N    0 to 6\n"
    "  --mode N     0 or 1\n");

constexpr const char* kUsoPortas =
    N_("Usage: gravex ports [--json]\n"
    "\n"
    "Lists the serial ports of this computer: the device, its stable name\n"
    "(/dev/serial/by-id/...), what is plugged in (maker, product, USB IDs,\n"
    "serial number), the port name mapped to it now, and whether you may open\n"
    "it and if not why (not in the dialout group, busy in another program,\n"
    "held by brltty). Each port is opened for an instant to tell.\n"
    "  --json  one JSON object per port, one per line\n");

constexpr const char* kUsoMapa =
    N_("Usage: gravex map [--system]\n"
    "       gravex map [--system] PORT DEVICE [BAUD] [8N1] [timeout=MS]\n"
    "       gravex map [--system] PORT sim\n"
    "       gravex map [--system] --remove PORT\n"
    "\n"
    "Alone, prints the port mapping in force and the file it came from.\n"
    "Otherwise edits the mapping file: only PORT's line changes, comments\n"
    "and other lines stay, and the file is replaced at once. The file is\n"
    "$GRAVEX_CONF when set, else your own ~/.config/Gravex.conf. A device with\n"
    "a stable name (/dev/serial/by-id/...) is written by that name.\n"
    "  --system  the computer's file, /etc/gravex/Gravex.conf\n"
    "  --remove  take PORT out of the file\n");

constexpr const char* kUsoObserva =
    N_("Usage: gravex watch [--port COMn] [--model N] [--mode N] [--library FILE] [--count N]\n"
    "       gravex watch --url URL [--count N]\n"
    "\n"
    "A live view of a scale: the weight, the time since the previous weight,\n"
    "weights (frames) per second over the last 5 seconds and the readings that\n"
    "brought no weight (bad). On a terminal one line is redrawn; otherwise one\n"
    "line per reading. Ctrl-C stops it.\n"
    "\n"
    "Without --url it opens the port once and reads it over and over; Ctrl-C\n"
    "waits for the reading under way and closes the port.\n"
    "With --url it shows the readings that the service sends its live page, as\n"
    "often as the service's own --interval says, each with the service's number\n"
    "(#N). A service that is away or a stream that breaks counts as a bad\n"
    "reading, and the view goes on when the service is back.\n"
    "  --port COMn     the port by name (default COM1)\n"
    "  --model N       the model code 0 to 6 (default 0)\n"
    "  --mode N        0 the computer asks, 1 the scale sends (default 1)\n"
    "  --library FILE  the scale library (default libGravex.so beside this program)\n"
    "  --url URL       the service, by the endpoint the other commands take, such as\n"
    "                  http://host:8080/scripts/merak.exe/soap/IBalanca\n"
    "  --count N       stop after N readings (default: until interrupted)\n");

// The options of every command that reaches the service, after its usage.
constexpr const char* kUsoCredenciais =
    N_("\n"
    "With --url, for a service that asks for a user (no password on the\n"
    "command line: every user of the computer can read it there):\n"
    "  --user NAME     the user; the password is read from the file of\n"
    "                  --password-file, else GRAVEX_PASSWORD, else asked on the\n"
    "                  terminal without echo\n"
    "  --password-file FILE\n"
    "                  the password, on FILE's first line; FILE must not be\n"
    "                  readable by group or others\n");

constexpr const char* kUsoMonitor =
    N_("Usage: gravex monitor PORT|DEVICE|ADDRESS [--baud N] [--format 8N1] [--protocol NAME]\n"
    "\n"
    "Shows every byte that comes from the scale as it comes, with the time since\n"
    "the start, in hex and as text, and marks the frames the protocol finds.\n"
    "Sends nothing. On a terminal the lines scroll under a status line; down a\n"
    "pipe plain lines. A path that drops is opened again. Ctrl-C stops it.\n"
    "\n"
    "  PORT|DEVICE|ADDRESS  COM1, /dev/ttyUSB0, tcp://HOST:PORT or\n"
    "                       rfc2217://HOST:PORT\n"
    "  --baud N             the baud rate (default: the mapping's, else 9600)\n"
    "  --format 8N1         data bits, parity, stop bits (default: the mapping's)\n"
    "  --protocol NAME      the framing whose frames are marked (default: the\n"
    "                       mapping's)\n");

constexpr const char* kUsoDetecta =
    N_("Usage: gravex detect PORT|DEVICE|ADDRESS [--write COMn [--system]] [--json]\n"
    "\n"
    "Finds how the scale speaks: first it listens (a scale that sends by itself\n"
    "gives its frames away), then asks with each protocol's request, most\n"
    "likely settings first (9600 8N1, 4800, 2400 7E1, ... up to 115200). It\n"
    "stops at the first setting where a protocol reads two frames that agree,\n"
    "and prints the mapping line, the frames seen and how sure; else what it\n"
    "tried and saw there (exit code 1). Ctrl-C stops it.\n"
    "\n"
    "  --write COMn  also map COMn by that line, as 'gravex map' does\n"
    "  --system      with --write: the computer's file, /etc/gravex/Gravex.conf\n"
    "  --json        one JSON object instead\n");

using platform::inteiro;

// What the parser collected; values stay text so that each gets its own
// complaint below.
struct Valores {
  std::optional<std::string> porta, modelo, modo, biblioteca, url, repeticoes, intervalo, usuario, arquivoDeSenha;
  std::optional<std::string> baud, formato, protocolo;
  std::optional<std::string> dentro, por, timeout;
  bool estavel = false;
  std::vector<std::string> palavras;
  bool json = false;
  bool ajuda = false;
};

int32_t modeloDe(const std::string& nome, const std::string& texto) {
  const auto v = inteiro(texto, 0, scale::kModelos - 1);
  if (!v) throw UsoErrado(nome, platform::formata(_("--model takes a model code 0 to 6, got '%s'"), texto));
  return static_cast<int32_t>(*v);
}

int32_t modoDe(const std::string& nome, const std::string& texto) {
  const auto v = inteiro(texto, 0, scale::kModos - 1);
  if (!v) throw UsoErrado(nome, platform::formata(_("--mode takes a mode code 0 or 1, got '%s'"), texto));
  return static_cast<int32_t>(*v);
}

// --user and --password-file, which go with --url.
void credenciais(const std::string& nome, const Valores& v, Comando& c) {
  if (v.arquivoDeSenha) {
    if (v.arquivoDeSenha->empty()) throw UsoErrado(nome, _("--password-file needs a file name"));
    if (!v.usuario) throw UsoErrado(nome, _("--password-file goes with --user"));
    c.arquivoDeSenha = *v.arquivoDeSenha;
  }
  if (!v.usuario) return;
  if (v.usuario->empty() || v.usuario->find(':') != std::string::npos)
    throw UsoErrado(nome, _("--user takes a user name without ':'"));
  if (c.url.empty()) throw UsoErrado(nome, _("--user goes with --url"));
  const auto inicio = c.url.find("://");
  const auto autoridade = c.url.substr(inicio == std::string::npos ? 0 : inicio + 3);
  if (autoridade.substr(0, autoridade.find_first_of("/?#")).find('@') != std::string::npos ||
      service::senhaDaUrl(c.url))
    throw UsoErrado(nome, _("give the user either in the URL or with --user, not both"));
  c.usuario = *v.usuario;
}

// The command `nome` with what read and watch both take: no words; the
// scale (--port, --model, --mode, --library) or the service (--url), never
// both: `urlSozinha` says so in the command's own words.
Comando comBalanca(Acao acao, const std::string& nome, const Valores& v, const char* urlSozinha) {
  Comando c;
  c.acao = acao;
  c.nome = nome;
  if (!v.palavras.empty()) throw UsoErrado(nome, platform::formata(_("unexpected '%s'"), v.palavras.front()));
  if (v.porta) {
    if (v.porta->empty()) throw UsoErrado(nome, _("--port needs a port name such as COM1"));
    c.porta = *v.porta;
  }
  if (v.modelo) c.modelo = modeloDe(nome, *v.modelo);
  if (v.modo) c.modo = modoDe(nome, *v.modo);
  if (v.biblioteca) {
    if (v.biblioteca->empty()) throw UsoErrado(nome, _("--library needs a file name"));
    c.biblioteca = *v.biblioteca;
  }
  if (v.url) {
    if (v.url->empty()) throw UsoErrado(nome, _("--url needs a URL"));
    c.url = *v.url;
  }
  if (!c.url.empty() && (c.porta || c.modelo || c.modo || !c.biblioteca.empty())) throw UsoErrado(nome, _(urlSozinha));
  credenciais(nome, v, c);
  return c;
}

Comando leitura(const Valores& v) {
  const std::string nome = "read";
  Comando c = comBalanca(Acao::Leitura, nome, v,
                         N_("--url reads with the service's own configuration: leave out --port, "
                            "--model, --mode and --library (see 'gravex config set')"));
  if (v.repeticoes) {
    const auto n = inteiro(*v.repeticoes, 0, INT64_MAX);
    if (!n) throw UsoErrado(nome, platform::formata(_("--repeat takes a count (0: until interrupted), got '%s'"), *v.repeticoes));
    c.repeticoes = *n;
  }
  if (v.intervalo) {
    const auto n = inteiro(*v.intervalo, 0, 24LL * 3600 * 1000);
    if (!n) throw UsoErrado(nome, platform::formata(_("--interval takes milliseconds, got '%s'"), *v.intervalo));
    c.intervaloMs = *n;
  }
  c.json = v.json;
  c.estavel = v.estavel;
  if ((v.dentro || v.por || v.timeout) && !v.estavel)
    throw UsoErrado(nome, _("--within, --for and --timeout go with --stable"));
  if (v.dentro) {
    char* fim = nullptr;
    c.dentro = std::strtod(v.dentro->c_str(), &fim);
    if (v.dentro->empty() || *fim || !(c.dentro >= 0 && c.dentro < 1e9))
      throw UsoErrado(nome, _("--within takes a weight difference such as 0.005, got '") + *v.dentro + "'");
  }
  if (v.por) {
    const auto n = inteiro(*v.por, 0, 3600 * 1000);
    if (!n) throw UsoErrado(nome, _("--for takes milliseconds, got '") + *v.por + "'");
    c.porMs = *n;
  }
  if (v.timeout) {
    const auto n = inteiro(*v.timeout, 1, 3600 * 1000);
    if (!n) throw UsoErrado(nome, _("--timeout takes milliseconds, got '") + *v.timeout + "'");
    c.timeoutMs = *n;
  }
  if (c.estavel && !c.url.empty()) throw UsoErrado(nome, _("--stable reads a Local scale: leave out --url"));
  return c;
}

Comando configuracao(const Valores& v, bool altera) {
  const std::string nome = altera ? "config set" : "config get";
  Comando c;
  c.acao = altera ? Acao::AlteraConfiguracao : Acao::LeConfiguracao;
  c.nome = nome;
  c.url = v.url.value_or("");
  c.json = v.json;
  if (v.porta) {
    const auto& valor = *v.porta;
    const auto p = valor.size() == 4 && valor.rfind("COM", 0) == 0 ? inteiro(valor.substr(3), 1, 8)
                                                                   : std::nullopt;
    if (!p) throw UsoErrado(nome, platform::formata(_("--port takes COM1 to COM8, got '%s'"), valor));
    c.porta = valor;
  }
  if (v.modelo) c.modelo = modeloDe(nome, *v.modelo);
  if (v.modo) c.modo = modoDe(nome, *v.modo);
  if (c.url.empty()) throw UsoErrado(nome, _("--url is required"));
  credenciais(nome, v, c);
  if (!altera) {
    if (!v.palavras.empty()) throw UsoErrado(nome, platform::formata(_("unexpected '%s'"), v.palavras.front()));
    return c;
  }
  const bool campos = c.porta || c.modelo || c.modo;
  if (v.palavras.size() > 1) throw UsoErrado(nome, platform::formata(_("unexpected '%s'"), v.palavras[1]));
  if (v.palavras.size() == 1) {
    if (campos) throw UsoErrado(nome, _("give either WORD or --port/--model/--mode, not both"));
    const auto n = inteiro(v.palavras.front(), INT32_MIN, INT32_MAX);
    if (!n) throw UsoErrado(nome, platform::formata(_("WORD must be a 32-bit integer, got '%s'"), v.palavras.front()));
    c.palavra = static_cast<int32_t>(*n);
  } else if (!campos) {
    throw UsoErrado(nome, _("give WORD or at least one of --port, --model, --mode"));
  }
  return c;
}

Comando listaPortas(const Valores& v) {
  Comando c;
  c.acao = Acao::Portas;
  c.nome = "ports";
  if (!v.palavras.empty()) throw UsoErrado(c.nome, platform::formata(_("unexpected '%s'"), v.palavras.front()));
  c.json = v.json;
  return c;
}

Comando mapa(const Valores& v, bool remove, bool sistema) {
  Comando c;
  c.nome = "map";
  c.sistema = sistema;
  c.mapa = v.palavras;
  if (remove) {
    if (v.palavras.size() != 1) throw UsoErrado(c.nome, _("--remove takes one port name, such as COM1"));
    c.acao = Acao::RemoveDoMapa;
  } else if (v.palavras.empty()) {
    c.acao = Acao::MostraMapa;
  } else if (v.palavras.size() == 1) {
    throw UsoErrado(c.nome, platform::formata(_("give the device for %s, such as /dev/ttyUSB0"), v.palavras.front()));
  } else {
    c.acao = Acao::Mapeia;
  }
  return c;
}

Comando observa(const Valores& v) {
  const std::string nome = "watch";
  Comando c = comBalanca(Acao::Observa, nome, v,
                         N_("--url watches the scale the service is configured for: leave out --port, "
                            "--model, --mode and --library (see 'gravex config set')"));
  if (v.repeticoes) {
    const auto n = inteiro(*v.repeticoes, 1, INT64_MAX);
    if (!n) throw UsoErrado(nome, platform::formata(_("--count takes a number of readings, got '%s'"), *v.repeticoes));
    c.contagem = *n;
  }
  return c;
}

Comando monitora(const Valores& v) {
  const std::string nome = "monitor";
  Comando c;
  c.acao = Acao::Monitora;
  c.nome = nome;
  if (v.palavras.empty()) throw UsoErrado(nome, _("give the port, device or address to monitor, such as COM1"));
  if (v.palavras.size() > 1) throw UsoErrado(nome, platform::formata(_("unexpected '%s'"), v.palavras[1]));
  c.porta = v.palavras.front();
  if (v.baud) {
    const auto n = inteiro(*v.baud, 1, 4000000);
    if (!n) throw UsoErrado(nome, platform::formata(_("--baud takes a baud rate such as 9600, got '%s'"), *v.baud));
    c.baud = static_cast<int>(*n);
  }
  c.formato = v.formato;
  c.protocolo = v.protocolo;
  return c;
}

Comando detecta(const Valores& v, bool sistema) {
  const std::string nome = "detect";
  Comando c;
  c.acao = Acao::Detecta;
  c.nome = nome;
  if (v.palavras.empty()) throw UsoErrado(nome, _("give the port, device or address to detect on, such as /dev/ttyUSB0"));
  if (v.palavras.size() > 1) throw UsoErrado(nome, platform::formata(_("unexpected '%s'"), v.palavras[1]));
  c.porta = v.palavras.front();
  if (v.porta) {
    if (v.porta->empty()) throw UsoErrado(nome, _("--write needs a port name such as COM1"));
    c.escreve = *v.porta;
  }
  if (sistema && !c.escreve) throw UsoErrado(nome, _("--system goes with --write"));
  c.sistema = sistema;
  c.json = v.json;
  return c;
}

Comando comandaBalanca(const Valores& v, bool tara) {
  const std::string nome = tara ? "tare" : "zero";
  Comando c;
  c.acao = tara ? Acao::Tara : Acao::Zero;
  c.nome = nome;
  if (v.palavras.empty()) throw UsoErrado(nome, _("give the port, such as COM1"));
  if (v.palavras.size() > 1) throw UsoErrado(nome, platform::formata(_("unexpected '%s'"), v.palavras[1]));
  c.porta = v.palavras.front();
  if (v.biblioteca) {
    if (v.biblioteca->empty()) throw UsoErrado(nome, _("--library needs a file name"));
    c.biblioteca = *v.biblioteca;
  }
  return c;
}

Comando soNome(Acao acao, const std::string& nome) {
  Comando c;
  c.acao = acao;
  c.nome = nome;
  return c;
}

// A command of the parser with the options it takes, all written into `v`.
// Help is an ordinary flag so that a command's own checks never stand in its
// way, and the usage texts are ours.
CLI::App* subcomando(CLI::App& pai, const std::string& nome) {
  auto* sub = pai.add_subcommand(nome);
  sub->set_help_flag();
  return sub;
}

void opcao(CLI::App* app, const std::string& nome, std::optional<std::string>& destino) {
  app->add_option_function<std::string>(nome, [&destino](const std::string& valor) { destino = valor; })
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

}  // namespace

Comando leComando(int argc, const char* const* argv) {
  if (argc < 2) throw UsoErrado("", _("no command given"));
  const std::string primeiro = argv[1];
  if (primeiro == "help") return soNome(Acao::Ajuda, "");
  if (primeiro != "read" && primeiro != "config" && primeiro != "ports" && primeiro != "map" &&
      primeiro != "watch" && primeiro != "monitor" && primeiro != "detect" && primeiro != "tare" &&
      primeiro != "zero" && primeiro.rfind("-", 0) != 0)
    throw UsoErrado("", platform::formata(_("unknown command '%s'"), primeiro));
  if (primeiro == "config" && argc > 2 && argv[2][0] != '-' && std::string_view(argv[2]) != "get" &&
      std::string_view(argv[2]) != "set")
    throw UsoErrado("config", platform::formata(_("unknown command '%s'"), ("config " + std::string(argv[2]))));

  CLI::App app;
  app.set_help_flag();
  bool ajuda = false, versao = false;
  app.add_flag("-h,--help", ajuda);
  app.add_flag("--version", versao);

  Valores leitura_, obtem, altera;
  bool ajudaConfig = false;

  auto* read = subcomando(app, "read");
  read->add_flag("-h,--help", leitura_.ajuda);
  for (const auto& [nome, destino] :
       std::initializer_list<std::pair<const char*, std::optional<std::string>*>>{
           {"--port", &leitura_.porta},       {"--model", &leitura_.modelo},
           {"--mode", &leitura_.modo},        {"--library", &leitura_.biblioteca},
           {"--url", &leitura_.url},          {"--repeat", &leitura_.repeticoes},
           {"--interval", &leitura_.intervalo}, {"--user", &leitura_.usuario},
           {"--password-file", &leitura_.arquivoDeSenha}})
    opcao(read, nome, *destino);
  read->add_flag("--json", leitura_.json);
  read->add_flag("--stable", leitura_.estavel);
  for (const auto& [nome, destino] : std::initializer_list<std::pair<const char*, std::optional<std::string>*>>{
           {"--within", &leitura_.dentro}, {"--for", &leitura_.por}, {"--timeout", &leitura_.timeout}})
    opcao(read, nome, *destino);
  read->add_option("palavras", leitura_.palavras);

  auto* config = subcomando(app, "config");
  config->add_flag("-h,--help", ajudaConfig);
  auto* get = subcomando(*config, "get");
  get->add_flag("-h,--help", obtem.ajuda);
  opcao(get, "--url", obtem.url);
  opcao(get, "--user", obtem.usuario);
  opcao(get, "--password-file", obtem.arquivoDeSenha);
  get->add_flag("--json", obtem.json);
  get->add_option("palavras", obtem.palavras);
  auto* set = subcomando(*config, "set");
  set->add_flag("-h,--help", altera.ajuda);
  for (const auto& [nome, destino] :
       std::initializer_list<std::pair<const char*, std::optional<std::string>*>>{
           {"--url", &altera.url}, {"--port", &altera.porta}, {"--model", &altera.modelo}, {"--mode", &altera.modo},
           {"--user", &altera.usuario}, {"--password-file", &altera.arquivoDeSenha}})
    opcao(set, nome, *destino);
  set->add_option("palavras", altera.palavras);

  Valores portas_, mapa_, observa_;
  auto* ports = subcomando(app, "ports");
  ports->add_flag("-h,--help", portas_.ajuda);
  ports->add_flag("--json", portas_.json);
  ports->add_option("palavras", portas_.palavras);

  bool remove = false, sistema = false;
  auto* map = subcomando(app, "map");
  map->add_flag("-h,--help", mapa_.ajuda);
  map->add_flag("--remove", remove);
  map->add_flag("--system", sistema);
  map->add_option("palavras", mapa_.palavras);

  auto* watch = subcomando(app, "watch");
  watch->add_flag("-h,--help", observa_.ajuda);
  for (const auto& [nome, destino] :
       std::initializer_list<std::pair<const char*, std::optional<std::string>*>>{
           {"--port", &observa_.porta}, {"--model", &observa_.modelo}, {"--mode", &observa_.modo},
           {"--library", &observa_.biblioteca}, {"--url", &observa_.url}, {"--count", &observa_.repeticoes},
           {"--user", &observa_.usuario}, {"--password-file", &observa_.arquivoDeSenha}})
    opcao(watch, nome, *destino);
  watch->add_option("palavras", observa_.palavras);

  Valores monitor_;
  auto* monitor = subcomando(app, "monitor");
  monitor->add_flag("-h,--help", monitor_.ajuda);
  for (const auto& [nome, destino] : std::initializer_list<std::pair<const char*, std::optional<std::string>*>>{
           {"--baud", &monitor_.baud}, {"--format", &monitor_.formato}, {"--protocol", &monitor_.protocolo}})
    opcao(monitor, nome, *destino);
  monitor->add_option("palavras", monitor_.palavras);

  Valores detecta_;
  bool sistemaDetecta = false;
  auto* detect = subcomando(app, "detect");
  detect->add_flag("-h,--help", detecta_.ajuda);
  opcao(detect, "--write", detecta_.porta);
  detect->add_flag("--system", sistemaDetecta);
  detect->add_flag("--json", detecta_.json);
  detect->add_option("palavras", detecta_.palavras);

  Valores tara_, zero_;
  auto* tare = subcomando(app, "tare");
  auto* zero = subcomando(app, "zero");
  for (auto [sub, v] : {std::pair{tare, &tara_}, std::pair{zero, &zero_}}) {
    sub->add_flag("-h,--help", v->ajuda);
    opcao(sub, "--library", v->biblioteca);
    sub->add_option("palavras", v->palavras);
  }

  // Whose usage a complaint points to: the deepest command reached.
  const auto quem = [&]() -> std::string {
    if (tare->parsed()) return "tare";
    if (zero->parsed()) return "zero";
    if (ports->parsed()) return "ports";
    if (map->parsed()) return "map";
    if (watch->parsed()) return "watch";
    if (monitor->parsed()) return "monitor";
    if (detect->parsed()) return "detect";
    if (get->parsed()) return "config get";
    if (set->parsed()) return "config set";
    if (config->parsed()) return "config";
    if (read->parsed()) return "read";
    return "";
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // A help flag counts even next to a mistake.
    if (obtem.ajuda || altera.ajuda || leitura_.ajuda || ajudaConfig || ajuda || portas_.ajuda || mapa_.ajuda ||
        observa_.ajuda || monitor_.ajuda || detecta_.ajuda || tara_.ajuda || zero_.ajuda)
      return soNome(Acao::Ajuda, quem());
    std::string texto = e.what();
    // CLI11 says "--port: 1 required TEXT missing".
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && texto.rfind("--", 0) == 0 && texto.find(':') != std::string::npos)
      texto = platform::formata(_("%s needs a value"), texto.substr(0, texto.find(':')));
    throw UsoErrado(quem(), texto);
  }
  if (ports->parsed()) return portas_.ajuda ? soNome(Acao::Ajuda, "ports") : listaPortas(portas_);
  if (map->parsed()) return mapa_.ajuda ? soNome(Acao::Ajuda, "map") : mapa(mapa_, remove, sistema);
  if (watch->parsed()) return observa_.ajuda ? soNome(Acao::Ajuda, "watch") : observa(observa_);
  if (monitor->parsed()) return monitor_.ajuda ? soNome(Acao::Ajuda, "monitor") : monitora(monitor_);
  if (detect->parsed()) return detecta_.ajuda ? soNome(Acao::Ajuda, "detect") : detecta(detecta_, sistemaDetecta);
  if (tare->parsed()) return tara_.ajuda ? soNome(Acao::Ajuda, "tare") : comandaBalanca(tara_, true);
  if (zero->parsed()) return zero_.ajuda ? soNome(Acao::Ajuda, "zero") : comandaBalanca(zero_, false);
  if (get->parsed()) return obtem.ajuda ? soNome(Acao::Ajuda, "config get") : configuracao(obtem, false);
  if (set->parsed()) return altera.ajuda ? soNome(Acao::Ajuda, "config set") : configuracao(altera, true);
  if (config->parsed()) {
    if (ajudaConfig) return soNome(Acao::Ajuda, "config");
    throw UsoErrado("config", _("say 'get' or 'set'"));
  }
  if (read->parsed()) return leitura_.ajuda ? soNome(Acao::Ajuda, "read") : leitura(leitura_);
  if (ajuda) return soNome(Acao::Ajuda, "");
  if (versao) return soNome(Acao::Versao, "");
  throw UsoErrado("", _("no command given"));
}

std::string uso(const std::string& nome) {
  if (nome == "read") return _(kUsoLeitura) + std::string(_(kUsoCredenciais));
  if (nome == "tare" || nome == "zero") return _(kUsoTara);
  if (nome == "config") return _(kUsoConfig) + std::string(_(kUsoCredenciais));
  if (nome == "config get") return _(kUsoConfigGet) + std::string(_(kUsoCredenciais));
  if (nome == "config set") return _(kUsoConfigSet) + std::string(_(kUsoCredenciais));
  if (nome == "ports") return _(kUsoPortas);
  if (nome == "map") return _(kUsoMapa);
  if (nome == "watch") return _(kUsoObserva) + std::string(_(kUsoCredenciais));
  if (nome == "monitor") return _(kUsoMonitor);
  if (nome == "detect") return _(kUsoDetecta);
  return _(kUsoGeral);
}

std::string queixa(const UsoErrado& erro) {
  const std::string comando = erro.comando().empty() ? "gravex" : "gravex " + erro.comando();
  return platform::formata(_("gravex: %s\ntry '%s --help'\n"), erro.what(), comando);
}

}  // namespace cli
