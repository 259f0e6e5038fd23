/*
 * Serves the browser page and its JSON API. atende matches a request to an embedded static file or
 * an /api route. It either returns a finished response (Forma::Pronta) or names work left to the
 * caller: a reading, the event stream, or a tare or zero on one port. respostaDaLeitura,
 * eventoDaLeitura, cabecaDosEventos, pulsoDosEventos and respostaDoComando build the answers for
 * that work. The Decisao passed in decides 401s and whether a change is allowed, and
 * PalavraDeConfiguracao holds the word that /api/estado shows and the configuration POST changes.
 */
#include "server/Pagina.h"

#include <atomic>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/Texto8Bits.h"
#include "platform/Texto.h"
#include "service/Leitura.h"
#include "scale/Codigos.h"
#include "service/Configuracao.h"

namespace server::pagina {

// The page's files, generated from server/pagina/ at build time.
extern const std::string_view kIndexHtml;
extern const std::string_view kAppJs;
extern const std::string_view kLeituraJs;
extern const std::string_view kBalancasJs;
extern const std::string_view kAppCss;
extern const std::string_view kIconeSvg;

// Sent with the event stream's head below. Only this origin may supply scripts, styles, images and
// connections; forms post only here; and no other page may frame this one.
const std::string_view kCabecalhosSeguros =
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n";

namespace {

constexpr std::string_view kTipoJson = "application/json; charset=utf-8";
// Readings and state change from moment to moment, so no JSON answer or event stream is stored by
// the browser.
constexpr std::string_view kSemCache = "Cache-Control: no-store\r\n";
// The page's own files change only with the program: the browser may keep
// them, but asks again before using them.
constexpr std::string_view kRevalida = "Cache-Control: no-cache\r\n";

// Every JSON answer gets no-store. extra appends further header lines, each ending in CRLF, such
// as an Allow line or the credentials challenge.
RespostaPagina json(int status, std::string corpo, std::string_view extra = {}) {
  return {status, kTipoJson, std::move(corpo), std::string(kSemCache) + std::string(extra)};
}

// The body is {"error": texto}, serialised by the JSON library so that quotes in texto are
// escaped.
RespostaPagina erro(int status, std::string_view texto, std::string_view extra = {}) {
  return json(status, nlohmann::ordered_json{{"error", texto}}.dump(), extra);
}

RespostaPagina arquivo(std::string_view tipo, std::string_view conteudo) {
  return {200, tipo, std::string(conteudo), std::string(kRevalida)};
}

// Why the one asking may not change the word, as /api/estado names it for
// the page's note: "user" (a read user) or "service" (--read-only).
nlohmann::ordered_json somenteLeitura(const Decisao& alteracao) {
  // null when the change is allowed; "service" for Recusa::SomenteLeitura and "user" for any other
  // refusal.
  if (alteracao.veredito == Veredito::Permite) return nullptr;
  return alteracao.recusa == Recusa::SomenteLeitura ? "service" : "user";
}

// The refusal of a change, in the words of its reason.
RespostaPagina recusa(const Decisao& alteracao) {
  return erro(403, alteracao.recusa == Recusa::SomenteLeitura ? "Este serviço só permite leitura"
                                                              : "Usuário sem permissão para alterar");
}

std::string_view palavraDo(modbus::Comando comando) { return comando == modbus::Comando::Tara ? "tara" : "zero"; }

// Reads the current word once and unpacks it into port, model and mode, so the page gets the
// fields together with the word they came from. longText holds one flag per model index, 0 to
// kModelos-1. commands asks about the COMn number one above the word's port field; without a
// FonteDeLeituras both are false.
std::string estadoJson(PalavraDeConfiguracao& servico, const Decisao& alteracao, std::chrono::milliseconds intervalo,
                       const modbus::FonteDeLeituras* comandos) {
  const int32_t palavra = servico.configuracao();
  const auto campos = NS_IBalanca::desempacotaConfiguracao(palavra);
  std::vector<bool> longos;
  for (int m = 0; m < scale::kModelos; ++m) longos.push_back(scale::modeloDeTextoLongo(m));
  // What the configured scale takes from the page.
  auto tem = [&](modbus::Comando c) { return comandos != nullptr && comandos->temComando(campos.porta + 1, c); };
  return nlohmann::ordered_json{
      {"configuration", palavra},
      {"port", campos.porta},
      {"model", campos.modelo},
      {"mode", campos.modo},
      {"ports", scale::kPortasTestador},
      {"models", scale::kModelosTestador},
      {"modes", scale::kModosTestador},
      {"longText", longos},
      {"canChange", alteracao.veredito == Veredito::Permite},
      {"readOnly", somenteLeitura(alteracao)},
      {"interval", intervalo.count()},
      {"commands", {{"tare", tem(modbus::Comando::Tara)}, {"zero", tem(modbus::Comando::Zero)}}},
  }.dump();
}

// The port of a tare or zero, {"port": "COM1"}: its number, or nothing.
std::optional<int> portaDe(std::string_view corpo) {
  // Parsing with exceptions off turns malformed JSON into a discarded value, which is_object
  // rejects. {"port":"COM12"} gives 12, while "COM0", "COM12 " and a number in place of the string
  // give nothing.
  const auto json = nlohmann::json::parse(corpo, nullptr, false);
  if (!json.is_object() || !json.contains("port") || !json["port"].is_string()) return std::nullopt;
  const auto& nome = json["port"].get_ref<const std::string&>();
  int porta = 0;
  const char* fim = nome.data() + nome.size();
  if (nome.size() < 4 || nome.compare(0, 3, "COM") != 0) return std::nullopt;
  const auto [p, e] = std::from_chars(nome.data() + 3, fim, porta);
  if (e != std::errc() || p != fim || porta < 1 || porta > 256) return std::nullopt;
  return porta;
}

// The body of a configuration change: the word alone, a JSON number.
std::optional<int32_t> palavraDe(std::string_view corpo) {
  // Whitespace around the number is ignored, so " 42\n" gives 42. The rest must be a whole number
  // within int32_t, as platform::inteiro reads it.
  while (!corpo.empty() && (corpo.front() == ' ' || corpo.front() == '\n' || corpo.front() == '\r' || corpo.front() == '\t'))
    corpo.remove_prefix(1);
  while (!corpo.empty() && (corpo.back() == ' ' || corpo.back() == '\n' || corpo.back() == '\r' || corpo.back() == '\t'))
    corpo.remove_suffix(1);
  const auto valor = platform::inteiro(corpo, INT32_MIN, INT32_MAX);
  if (!valor) return std::nullopt;
  return static_cast<int32_t>(*valor);
}

// Compares the media type without its parameters, trailing spaces or case: "Application/JSON;
// charset=utf-8" matches.
bool tipoJson(std::string_view tipo) {
  const auto fim = tipo.find(';');
  std::string base(tipo.substr(0, fim));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (auto& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return base == "application/json";
}

// A browser names the page's origin on every POST it sends: one from any
// other site is refused, whatever it carries.
bool origemPropria(const PedidoHttp& pedido) {
  if (!pedido.origem) return true;  // not a browser, or a same-origin GET
  // The page itself, over http or (with --tls-cert) https.
  const std::string_view origem = *pedido.origem;
  const std::string host(pedido.host);
  return !host.empty() && (origem == "http://" + host || origem == "https://" + host);
}

}  // namespace


RespostaPagina respostaDaLeitura(const LeituraTomada& leitura) {
  return json(200, service::textoDaLeitura(formaComum(leitura)));
}

std::string eventoDaLeitura(const LeituraTomada& leitura) {
  return "data: " + service::textoDaLeitura(formaComum(leitura)) + "\n\n";
}

std::string pulsoDosEventos(std::chrono::milliseconds intervalo) {
  return "event: heartbeat\ndata: {\"interval\":" + std::to_string(intervalo.count()) + "}\n\n";
}

std::string cabecaDosEventos(std::chrono::milliseconds intervalo) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\n" + std::string(kSemCache) +
         std::string(kCabecalhosSeguros) + "Connection: close\r\n\r\nretry: 2000\n\n" + pulsoDosEventos(intervalo);
}

// The routes atende answers, in one list; it must change together with the checks in atende.
std::vector<std::string_view> caminhos() {
  return {"/",           "/app.js",    "/leitura.js",        "/balancas.js", "/app.css",    "/icone.svg",
          "/api/estado", "/api/leitura", kCaminhoConfiguracao, kCaminhoTara, kCaminhoZero, "/events"};
}

// The POSTs that change a scale: configuration, tare and zero. A POST to /api/leitura only reads,
// so it is not one of them.
bool alteraBalanca(const PedidoHttp& pedido) {
  return pedido.verbo == boost::beast::http::verb::post &&
         (pedido.caminho == kCaminhoConfiguracao || pedido.caminho == kCaminhoTara || pedido.caminho == kCaminhoZero);
}

// A command that was not confirmed is a 502 naming the port. A confirmed one echoes the port and
// the command's name with done true.
RespostaPagina respostaDoComando(int porta, modbus::Comando comando, bool feito) {
  const std::string nome = "COM" + std::to_string(porta);
  if (!feito) return erro(502, "A balança de " + nome + " não confirmou a " + std::string(palavraDo(comando)));
  return json(200, nlohmann::ordered_json{{"port", nome}, {"command", nomeDo(comando)}, {"done", true}}.dump());
}

// Checks run in a fixed order, each assuming the earlier ones: route, credentials, method, origin,
// then, for changes, permission, content type and body. A path that is none of the page's returns
// the default Atendimento.
Atendimento atende(PalavraDeConfiguracao& servico, const PedidoHttp& pedido, std::chrono::milliseconds intervalo,
                   const Decisao& alteracao, const modbus::FonteDeLeituras* comandos) {
  using http = boost::beast::http::verb;
  const auto verbo = pedido.verbo;
  const std::string_view caminho = pedido.caminho;
  const bool leitura = verbo == http::get || verbo == http::head;

  struct Arquivo {
    std::string_view caminho, tipo, conteudo;
  };
  // Built once on the first call; the six files are matched by exact path.
  static const Arquivo arquivos[] = {
      {"/", "text/html; charset=utf-8", kIndexHtml},
      {"/app.js", "text/javascript; charset=utf-8", kAppJs},
      {"/leitura.js", "text/javascript; charset=utf-8", kLeituraJs},
      {"/balancas.js", "text/javascript; charset=utf-8", kBalancasJs},
      {"/app.css", "text/css; charset=utf-8", kAppCss},
      {"/icone.svg", "image/svg+xml", kIconeSvg},
  };
  const Arquivo* estatico = nullptr;
  for (const auto& a : arquivos)
    if (a.caminho == caminho) estatico = &a;
  const bool comando = caminho == kCaminhoTara || caminho == kCaminhoZero;
  const bool api = caminho == "/api/estado" || caminho == "/api/leitura" || caminho == kCaminhoConfiguracao ||
                   comando || caminho == "/events";
  if (!estatico && !api) return {};

  // Credentials come before everything, static files included, so without them not even the page
  // is served. kDesafio adds the challenge header.
  if (alteracao.veredito == Veredito::PedeCredenciais)
    return {Forma::Pronta, erro(401, "Credenciais necessárias", kDesafio)};

  if (estatico) {
    if (!leitura) return {Forma::Pronta, erro(405, "Método não permitido", "Allow: GET, HEAD\r\n")};
    return {Forma::Pronta, arquivo(estatico->tipo, estatico->conteudo)};
  }
  if (caminho == "/api/estado") {
    if (!leitura) return {Forma::Pronta, erro(405, "Método não permitido", "Allow: GET, HEAD\r\n")};
    return {Forma::Pronta, json(200, estadoJson(servico, alteracao, intervalo, comandos))};
  }
  // Only GET opens the stream, and HEAD is refused with the rest.
  if (caminho == "/events") {
    if (verbo != http::get) return {Forma::Pronta, erro(405, "Método não permitido", "Allow: GET\r\n")};
    return {Forma::Eventos, {}};
  }
  // The POSTs.
  if (verbo != http::post) return {Forma::Pronta, erro(405, "Método não permitido", "Allow: POST\r\n")};
  // Origin is checked before any POST is acted on, the reading included, so another site's page
  // can neither make the service read nor change a scale.
  if (!origemPropria(pedido)) return {Forma::Pronta, erro(403, "Origem recusada")};
  // A reading changes nothing, so it needs no change permission.
  if (caminho == "/api/leitura") return {Forma::Leitura, {}};

  // Only changes remain from here; a refusal answers 403 in the words of its reason.
  if (alteracao.veredito != Veredito::Permite) return {Forma::Pronta, recusa(alteracao)};
  if (comando) {
    if (!tipoJson(pedido.tipo)) return {Forma::Pronta, erro(415, "Envie o pedido como application/json")};
    const auto porta = portaDe(pedido.corpo);
    if (!porta) return {Forma::Pronta, erro(400, R"(O pedido é {"port": "COMn"})")};
    const auto qual = caminho == kCaminhoTara ? modbus::Comando::Tara : modbus::Comando::Zero;
    const std::string nome = "COM" + std::to_string(*porta);
    // The port must first be one the source keeps a latest reading for, then its protocol must
    // have the command. A port that is not read gets 404; a missing command gets 409.
    if (!comandos || !comandos->ultima(*porta))
      return {Forma::Pronta, erro(404, nome + " não é lida pelo serviço a cada intervalo: sem tara nem zero")};
    if (!comandos->temComando(*porta, qual))
      return {Forma::Pronta, erro(409, "O protocolo da balança de " + nome + " não tem " + std::string(palavraDo(qual)))};
    // Carries the port and the command for the caller; atende sends nothing to the scale itself.
    return {Forma::Comando, {}, *porta, qual};
  }
  if (!tipoJson(pedido.tipo)) return {Forma::Pronta, erro(415, "Envie a configuração como application/json")};
  const auto palavra = palavraDe(pedido.corpo);
  if (!palavra) return {Forma::Pronta, erro(400, "A configuração é um número inteiro de 32 bits")};
  // A refused word surfaces as an exception. Its text is converted to UTF-8 before going into
  // JSON, because the library's serialiser throws on invalid UTF-8.
  try {
    servico.alteraConfiguracao(*palavra);
  } catch (const std::exception& e) {
    return {Forma::Pronta, erro(500, platform::paraUtf8(e.what()))};
  }
  // Answers with the state read again, so the page sees the word as it now stands.
  return {Forma::Pronta, json(200, estadoJson(servico, alteracao, intervalo, comandos))};
}

}  // namespace server::pagina
