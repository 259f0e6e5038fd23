/*
 * Turns gravex-service's command line into an OpcoesServico. CLI11 binds each option to a local or
 * a field, then leOpcoesServico checks each value and how the options depend on one another,
 * throwing ErroDeUsoDoServico with one line at the first problem. Numeric limits are read into
 * longs seeded from the defaults and become durations only once every check has passed.
 * senhasExpostas and comandosModbus judge a finished OpcoesServico. portasPedidas turns a --scales
 * list into ascending port numbers, and leOpcoesServico also calls it to check the list's form.
 */
#include "server/OpcoesServico.h"

#include "server/modbus/ServidorModbus.h"

#include "server/Enderecos.h"
#include "server/Origem.h"
#include "server/Publicacao.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <set>
#include <optional>
#include <string_view>

#include "platform/Traducao.h"
#include "platform/Texto.h"

namespace server {

// N_ only marks the text for translation without translating it here. The options it lists, with
// their defaults and ranges, must match the checks in leOpcoesServico and the defaults in
// OpcoesServico.
const char* const kUsoServico =
    N_("Usage: gravex-service [OPTION]...\n"
    "\n"
    "Offers the scale behind libGravex.so as the remote scale service IBalanca\n"
    "(SOAP 1.1 over HTTP) at http://HOST:PORT/scripts/merak.exe/soap/IBalanca,\n"
    "with its WSDL at http://HOST:PORT/scripts/merak.exe/wsdl/IBalanca, and a\n"
    "live page of the weight for any browser at http://HOST:PORT/.\n"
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
    "  --timeout SECONDS   how long a client may take to send a whole request,\n"
    "                      from its first byte, or to take its answer (default 10)\n"
    "  --idle-timeout SECONDS\n"
    "                      how long a kept-alive connection may wait for its\n"
    "                      next request (default 15)\n"
    "  --max-connections N connections at once (default 1024); more are refused\n"
    "  --max-connections-per-client N\n"
    "                      connections at once from one address (default 64)\n"
    "  --max-header-bytes BYTES\n"
    "                      request line and header fields (default 8192; 431)\n"
    "  --max-headers N     header fields in a request (default 64; 431)\n"
    "  --max-body BYTES    request body, with or without chunks (default 65536;\n"
    "                      413)\n"
    "  --interval MS       while a page watches the weight live, read the scale\n"
    "                      every MS milliseconds (default 500; 50 to 60000)\n"
    "  --metrics-public    let GET /metrics be scraped without credentials, from\n"
    "                      loopback only (Prometheus text format)\n"
    "  --publish mqtt[s]://HOST:PORT/TOPIC\n"
    "                      read the scale every interval and publish each\n"
    "                      reading as JSON on TOPIC (QoS 1, the last retained);\n"
    "                      TOPIC/status says online, or offline as last will\n"
    "  --publish-interval MS\n"
    "                      between readings published (default 1000)\n"
    "  --publish-credentials FILE\n"
    "                      the broker's user:password, one line; the file must\n"
    "                      not be readable by group or others\n"
    "  --publish-ca FILE   the authority that signs the broker's certificate\n"
    "                      (mqtts; default: the system's trusted authorities)\n"
    "  --publish-by-name   each scale of --scales on TOPIC/NAME, its name in the\n"
    "                      mapping with blanks, / + and # as _, rather than on\n"
    "                      TOPIC/COMn (a scale without a name keeps its port)\n"
    "  --scales COM1,COM3,...|all\n"
    "                      read these scales, each on a thread of its own every\n"
    "                      interval, for the page, the broker, Modbus and the\n"
    "                      metrics; all: every port of the mapping that is not\n"
    "                      sim, and the configured one\n"
    "  --modbus [ADDR:]PORT\n"
    "                      serve each scale's latest reading over Modbus TCP,\n"
    "                      unit N for COMN (loopback unless ADDR is given)\n"
    "  --modbus-commands   let Modbus writes tare and zero the scales whose\n"
    "                      protocol has them (never with --read-only; with\n"
    "                      --users only beside --modbus-allow)\n"
    "  --modbus-allow CIDR[,CIDR...]\n"
    "                      take Modbus tare and zero only from these networks\n"
    "                      (repeatable); other clients may still read\n"
    "  --tls-cert FILE     serve https with this PEM certificate (its chain after\n"
    "                      it); needs --tls-key. TLS 1.2 or later. SIGHUP reads\n"
    "                      both files again for new connections\n"
    "  --tls-key FILE      the certificate's PEM private key; refused when its\n"
    "                      group or others can read it\n"
    "  --users FILE        ask every request for Basic credentials of a user in\n"
    "                      FILE (lines name:hash:role, role read or admin; only\n"
    "                      admin may call AlteraConfiguracao). Needs TLS unless\n"
    "                      listening on loopback\n"
    "  --allow-plain-http-auth\n"
    "                      accept --users without TLS on other addresses\n"
    "                      (passwords then cross the network in clear text)\n"
    "  --read-only         refuse AlteraConfiguracao to everyone\n"
    "  --allow CIDR        let in only connections from these networks\n"
    "                      (repeatable; 192.168.0.0/16, fd00::/8, 10.1.2.3)\n"
    "  --server-name NAME  a name clients reach the service by besides its\n"
    "                      addresses, localhost and the machine's host name\n"
    "                      (repeatable); requests naming any other host in\n"
    "                      their Host field are refused with 421\n"
    "  --add-user NAME     add NAME to the users file, or change its password\n"
    "                      and role, asking for the password twice (from\n"
    "                      standard input when it is not a terminal), then exit\n"
    "  --role read|admin   the role of --add-user (default read)\n"
    "                      e.g. gravex-service --add-user tecnico --users\n"
    "                      /etc/gravex/users (default file)\n"
    "  --remove-user NAME  take NAME out of the users file, then exit; a\n"
    "                      running service drops it at its next SIGHUP\n"
    "  --version           the program's version\n"
    "  --help              this text\n");

namespace {

// Lets the validators and leEndereco share one parse of a whole number between minimo and maximo.
// An empty optional means the text was refused.
std::optional<long> numero(std::string_view texto, long minimo, long maximo) {
  return platform::inteiro(texto, minimo, maximo);
}

// A whole number within bounds, with our own words when it is not.
CLI::Validator entre(long minimo, long maximo, const std::string& unidade) {
  // CLI11 takes an empty string from the validator as acceptance and any other string as the error
  // to report, so the message is built only on failure. For example, --interval 20 gives "takes 50
  // to 60000 milliseconds, got '20'". The unit comes in untranslated (N_) and is translated here
  // with _.
  return CLI::Validator(
      [=](std::string& texto) -> std::string {
        if (numero(texto, minimo, maximo)) return {};
        return platform::formata(_("takes %s to %s %s, got '%s'"), minimo, maximo, _(unidade.c_str()), texto);
      },
      "");
}

}  // namespace

// Splits at the last ':' so an IPv6 literal keeps its own colons: "[::1]:8080" gives the name
// "[::1]", which loses its brackets to become "::1", and port 8080. Port 0 is accepted. host and
// porta are written only after both parts are good, so on a throw they keep their earlier values.
void leEndereco(const std::string& texto, std::string& host, int& porta) {
  const auto separador = texto.rfind(':');
  if (separador == std::string::npos) throw ErroDeUsoDoServico(platform::formata(_("--listen takes HOST:PORT, got '%s'"), texto));
  std::string nome = texto.substr(0, separador);
  if (nome.size() >= 2 && nome.front() == '[' && nome.back() == ']') nome = nome.substr(1, nome.size() - 2);
  const auto valor = numero(std::string_view(texto).substr(separador + 1), 0, 65535);
  // An empty name (":8080", or "[]:8080" once its brackets are stripped) or a port outside 0 to
  // 65535 gets the same message as a missing colon.
  if (nome.empty() || !valor) throw ErroDeUsoDoServico(platform::formata(_("--listen takes HOST:PORT, got '%s'"), texto));
  host = nome;
  porta = static_cast<int>(*valor);
}

// Options are first only collected and then checked in a fixed order after parsing, because later
// checks lean on earlier ones. For example, --remove-user looks at the novoUsuario set by
// --add-user, and --modbus-commands looks at the endpoint parsed from --modbus. Fields whose
// option is absent keep the defaults from OpcoesServico.
OpcoesServico leOpcoesServico(int argc, const char* const* argv) {
  OpcoesServico opcoes;
  // CLI11 parses; the usage text stays ours, so --help is a plain flag.
  CLI::App app("", "gravex-service");
  // set_help_flag() with no name removes CLI11's own help flag. So -h and --help only set
  // opcoes.ajuda, and parse returns normally instead of stopping to print CLI11's help.
  app.set_help_flag();
  app.add_flag("-h,--help", opcoes.ajuda);
  app.add_flag("--version", opcoes.versao);
  // Options whose value needs a check or a conversion land in these locals first. app.count later
  // tells whether each was given at all, which an empty string alone could not.
  std::string endereco, estado, biblioteca, certificado, chave, usuarios, novoUsuario, papel;
  std::vector<std::string> redes;
  app.add_option("--tls-cert", certificado);
  app.add_option("--tls-key", chave);
  app.add_option("--users", usuarios);
  app.add_flag("--read-only", opcoes.somenteLeitura);
  app.add_option("--allow", redes);
  std::vector<std::string> nomes;
  app.add_option("--server-name", nomes);
  app.add_flag("--allow-plain-http-auth", opcoes.httpComSenha);
  app.add_option("--add-user", novoUsuario);
  std::string removido;
  app.add_option("--remove-user", removido);
  app.add_option("--role", papel);
  // Seeded with the defaults from LimitesHttp so that, when the option is absent, the conversion
  // back into durations at the end stores the same value.
  long prazo = opcoes.limites.prazo.count(), ocioso = opcoes.limites.prazoOcioso.count();
  app.add_option("--listen", endereco);
  app.add_option("--state", estado);
  app.add_option("--library", biblioteca);
  app.add_option("--timeout", prazo)->check(entre(1, 3600, N_("seconds")));
  app.add_option("--idle-timeout", ocioso)->check(entre(1, 3600, N_("seconds")));
  app.add_option("--max-connections", opcoes.limites.maxConexoes)->check(entre(1, 1000000, N_("connections")));
  app.add_option("--max-connections-per-client", opcoes.limites.maxConexoesPorCliente)
      ->check(entre(1, 1000000, N_("connections")));
  // 1 << 20 is 1048576 bytes; the 64 << 20 below is 67108864 bytes.
  app.add_option("--max-header-bytes", opcoes.limites.maiorCabecalho)->check(entre(256, 1 << 20, N_("bytes")));
  app.add_option("--max-headers", opcoes.limites.maisCampos)->check(entre(4, 10000, N_("fields")));
  app.add_option("--max-body", opcoes.limites.maiorPedido)->check(entre(1, 64 << 20, N_("bytes")));
  long intervalo = opcoes.limites.intervaloEventos.count();
  app.add_option("--interval", intervalo)->check(entre(50, 60000, N_("milliseconds")));
  long intervaloPublicacao = opcoes.intervaloPublicacao.count();
  std::string credenciais, ca;
  app.add_flag("--metrics-public", opcoes.metricasPublicas);
  app.add_option("--publish", opcoes.publica);
  app.add_option("--publish-interval", intervaloPublicacao)->check(entre(10, 3600000, N_("milliseconds")));
  app.add_option("--publish-credentials", credenciais);
  app.add_option("--publish-ca", ca);
  app.add_flag("--publish-by-name", opcoes.publicaPorNome);
  app.add_option("--scales", opcoes.balancas);
  std::string modbus;
  app.add_option("--modbus", modbus);
  app.add_flag("--modbus-commands", opcoes.comandosModbus);
  std::vector<std::string> redesModbus;
  app.add_option("--modbus-allow", redesModbus)->delimiter(',');
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11's message may run to several lines. Only the first is kept, so a usage error stays one
    // line.
    std::string texto = e.what();
    texto = texto.substr(0, texto.find('\n'));
    throw ErroDeUsoDoServico(texto);
  }
  if (app.count("--listen")) leEndereco(endereco, opcoes.host, opcoes.porta);
  // An explicit empty value is refused rather than taken as the default, which an empty path
  // stands for.
  if (app.count("--state")) {
    if (estado.empty()) throw ErroDeUsoDoServico(_("--state needs a file name"));
    opcoes.estado = estado;
  }
  if (app.count("--library")) {
    if (biblioteca.empty()) throw ErroDeUsoDoServico(_("--library needs a file name"));
    opcoes.biblioteca = biblioteca;
  }
  // A password typed into the URL is refused without being repeated into
  // the log (the journal keeps it).
  if (app.count("--publish")) {
    const auto inicio = opcoes.publica.find("://");
    const auto autoridade = opcoes.publica.substr(inicio == std::string::npos ? 0 : inicio + 3);
    if (autoridade.substr(0, autoridade.find('/')).find('@') != std::string::npos)
      throw ErroDeUsoDoServico(_("--publish takes no user or password in the URL: put user:password in a file for "
                        "--publish-credentials"));
  }
  // Only a URL that leDestinoMqtt accepts gets past this; the error echoes it, which is safe only
  // because the '@' check ran first.
  if (app.count("--publish") && !leDestinoMqtt(opcoes.publica))
    throw ErroDeUsoDoServico(platform::formata(_("--publish takes mqtt://HOST:PORT/TOPIC or mqtts://HOST:PORT/TOPIC, got '%s'"),
                                      opcoes.publica));
  // Publication options mean something only with a broker, so each one is refused under its own
  // name when --publish is absent.
  for (const char* nome : {"--publish-interval", "--publish-credentials", "--publish-ca", "--publish-by-name"})
    if (app.count(nome) && opcoes.publica.empty()) throw ErroDeUsoDoServico(platform::formata(_("%s needs --publish"), nome));
  if (app.count("--publish-credentials") && credenciais.empty()) throw ErroDeUsoDoServico(_("--publish-credentials needs a file name"));
  if (app.count("--publish-ca") && ca.empty()) throw ErroDeUsoDoServico(_("--publish-ca needs a file name"));
  // Assigned even when absent: an empty path means no credentials file and the system's
  // authorities. The interval keeps its 1000 ms default through the long seeded from it.
  opcoes.credenciaisPublicacao = credenciais;
  opcoes.caPublicacao = ca;
  opcoes.intervaloPublicacao = std::chrono::milliseconds(intervaloPublicacao);
  // Comparing the counts refuses either option alone. Both paths are stored only together, and TLS
  // is on when both are set.
  if (app.count("--tls-cert") != app.count("--tls-key")) throw ErroDeUsoDoServico(_("--tls-cert and --tls-key go together"));
  if (app.count("--tls-cert")) {
    if (certificado.empty() || chave.empty()) throw ErroDeUsoDoServico(_("--tls-cert and --tls-key need file names"));
    opcoes.certificado = certificado;
    opcoes.chave = chave;
  }
  if (app.count("--users")) {
    if (usuarios.empty()) throw ErroDeUsoDoServico(_("--users needs a file name"));
    opcoes.usuarios = usuarios;
  }
  // Names are checked for form only (a DNS name or an IP literal) and stored as typed;
  // NomesDoServico lower-cases and canonicalises them.
  for (const auto& nome : nomes) {
    if (!nomeDeServidorValido(nome))
      throw ErroDeUsoDoServico(platform::formata(_("--server-name takes a host name or an IP address, got '%s'"), nome));
    opcoes.nomesDoServidor.push_back(nome);
  }
  // leRede reports a bad network with std::invalid_argument. It is rethrown as a usage error
  // prefixed with the option, so the program exits through the one usage path.
  for (const auto& rede : redes) {
    try {
      opcoes.permitidas.push_back(leRede(rede));
    } catch (const std::invalid_argument& e) {
      throw ErroDeUsoDoServico(std::string("--allow: ") + e.what());
    }
  }
  // Handled after --users so an explicit file wins; only without one does the user go into
  // kUsuariosPadrao.
  if (app.count("--add-user")) {
    if (!nomeDeUsuarioValido(novoUsuario))
      throw ErroDeUsoDoServico(_("--add-user takes a name of 1 to 64 printable characters without ':' or spaces"));
    opcoes.novoUsuario = novoUsuario;
    if (opcoes.usuarios.empty()) opcoes.usuarios = kUsuariosPadrao;
  }
  if (app.count("--remove-user")) {
    // Relies on --add-user having been handled just above.
    if (opcoes.novoUsuario) throw ErroDeUsoDoServico(_("--add-user and --remove-user go one at a time"));
    if (!nomeDeUsuarioValido(removido))
      throw ErroDeUsoDoServico(_("--remove-user takes a name of 1 to 64 printable characters without ':' or spaces"));
    opcoes.usuarioRemovido = removido;
    if (opcoes.usuarios.empty()) opcoes.usuarios = kUsuariosPadrao;
  }
  // The role's spelling is checked before its pairing, so --role boss alone reports the bad role.
  // Without --role, papel stays Papel::Leitor.
  if (app.count("--role")) {
    const auto lido = papelDe(papel);
    if (!lido) throw ErroDeUsoDoServico(platform::formata(_("--role takes read or admin, got '%s'"), papel));
    if (!opcoes.novoUsuario) throw ErroDeUsoDoServico(_("--role goes with --add-user"));
    opcoes.papel = *lido;
  }
  // With an empty mapping and port 1, only the list's form is checked: "all" always passes, while
  // "COM1," or "COM0" throws. The result is dropped, and opcoes.balancas keeps the text.
  if (app.count("--scales")) {
    try {
      portasPedidas(opcoes.balancas, {}, 1);
    } catch (const std::invalid_argument& e) {
      throw ErroDeUsoDoServico(std::string("--scales: ") + e.what());
    }
  }
  if (app.count("--modbus")) {
    try {
      opcoes.modbus = modbus::enderecoModbus(modbus);
    } catch (const std::invalid_argument& e) {
      throw ErroDeUsoDoServico(std::string("--modbus: ") + e.what());
    }
  }
  // Checked after --modbus was parsed into opcoes.modbus, which stays empty without it.
  if (opcoes.comandosModbus && !opcoes.modbus) throw ErroDeUsoDoServico(_("--modbus-commands needs --modbus"));
  // The networks are parsed before their pairing is checked, so a malformed CIDR is named even
  // when --modbus-commands is missing.
  for (const auto& rede : redesModbus) {
    try {
      opcoes.comandosModbusDe.push_back(leRede(rede));
    } catch (const std::invalid_argument& e) {
      throw ErroDeUsoDoServico(std::string("--modbus-allow: ") + e.what());
    }
  }
  if (app.count("--modbus-allow") && !opcoes.comandosModbus)
    throw ErroDeUsoDoServico(_("--modbus-allow needs --modbus-commands"));
  // Modbus has no credentials: beside a users file, commands would be the
  // one change anyone reaching the port could make without them.
  if (opcoes.comandosModbus && !opcoes.usuarios.empty() && opcoes.comandosModbusDe.empty() &&
      !opcoes.somenteLeitura)
    throw ErroDeUsoDoServico(_("--modbus-commands with --users would let anyone who reaches the Modbus port tare "
                               "and zero without credentials: name who may with --modbus-allow CIDR[,CIDR...]"));
  // Durations are set only now, after every check, from the longs that CLI11 validated against the
  // ranges above.
  opcoes.limites.prazo = std::chrono::seconds(prazo);
  opcoes.limites.prazoOcioso = std::chrono::seconds(ocioso);
  opcoes.limites.intervaloEventos = std::chrono::milliseconds(intervalo);
  return opcoes;
}

std::optional<std::string> senhasExpostas(const OpcoesServico& opcoes) {
  if (opcoes.usuarios.empty() || !opcoes.certificado.empty() || opcoes.httpComSenha) return std::nullopt;
  if (ehLoopback(opcoes.host) || opcoes.host == "localhost") return std::nullopt;
  return platform::formata(_("--users without --tls-cert on %s would send passwords in clear text over the network: "
                             "add --tls-cert and --tls-key, or --allow-plain-http-auth to accept that"),
                           opcoes.host);
}

// Without --modbus, the line stays empty and ligados stays false. Otherwise exactly one of four
// cases sets the line: no --modbus-commands; --read-only, which turns the commands off; commands
// from every address; or commands only from --modbus-allow. Only the last case fills c.de.
ComandosModbus comandosModbus(const OpcoesServico& opcoes) {
  ComandosModbus c;
  if (!opcoes.modbus) return c;
  if (!opcoes.comandosModbus) {
    c.linha = _("gravex-service: Modbus tare and zero off (no --modbus-commands)\n");
  } else if (opcoes.somenteLeitura) {
    c.linha = _("gravex-service: Modbus tare and zero off: --read-only refuses every change\n");
  } else if (opcoes.comandosModbusDe.empty()) {
    c.ligados = true;
    c.linha = _("gravex-service: Modbus tare and zero on, from every address let in, without credentials\n");
  } else {
    c.ligados = true;
    c.de = opcoes.comandosModbusDe;
    std::string redes;
    for (const auto& r : c.de)
      redes += (redes.empty() ? "" : ", ") + r.base.to_string() + "/" + std::to_string(r.prefixo);
    c.linha = platform::formata(_("gravex-service: Modbus tare and zero on, only from %s; other clients may only "
                                  "read\n"),
                                redes);
  }
  return c;
}

namespace {

// A number of a port name, "COM3" -> 3; nothing for anything else.
std::optional<int> numeroDaPorta(std::string_view nome) {
  // Case-sensitive and needs at least one character after COM, so "COM" and "com3" are refused.
  if (nome.size() < 4 || nome.substr(0, 3) != "COM") return std::nullopt;
  int n = 0;
  const auto fim = nome.data() + nome.size();
  // from_chars must consume every remaining character and accepts no sign, so "COM3x" and "COM+3"
  // fail while "COM03" reads as 3. Ports outside 1 to 255 are refused.
  const auto [p, erro] = std::from_chars(nome.data() + 3, fim, n);
  if (erro != std::errc() || p != fim || n < 1 || n > 255) return std::nullopt;
  return n;
}

}  // namespace

// A std::set both drops duplicates and sorts, so "COM3,COM1,COM3" returns {1, 3}.
std::vector<int> portasPedidas(std::string_view lista, const gravexlib::Mapeamento& mapa, int configurada) {
  std::set<int> portas;
  // "all" takes the mapping entries that are not simulated and have a positive linhaDoArquivo, if
  // their names read as COMn. Other names are skipped here rather than refused.
  if (lista == "all") {
    // The lines of the file, not the defaults the mapping fills in.
    for (const auto& [nome, destino] : mapa.portas)
      if (!destino.simulada && destino.linhaDoArquivo > 0)
        if (const auto n = numeroDaPorta(nome)) portas.insert(*n);
    // The configured port is added even when the mapping has no line for it or simulates it.
    portas.insert(configurada);
  } else {
    // Walks the comma-separated names. i == size still enters the loop, so a trailing comma yields
    // an empty last name, which throws, as does an empty list. For "COM1,COM3": i=0 takes "COM1"
    // up to 4, i=5 finds no comma and takes "COM3" up to 9, then i=10 ends the loop.
    for (size_t i = 0; i <= lista.size();) {
      const auto fim = std::min(lista.find(',', i), lista.size());
      const auto nome = lista.substr(i, fim - i);
      const auto n = numeroDaPorta(nome);
      if (!n) throw std::invalid_argument("not a port: '" + std::string(nome) + "' (COM1 to COM255, or all)");
      portas.insert(*n);
      i = fim + 1;
    }
  }
  return {portas.begin(), portas.end()};
}

}  // namespace server
