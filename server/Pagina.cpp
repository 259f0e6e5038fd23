#include "server/Pagina.h"

#include <atomic>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <cstdio>

#include "platform/Texto8Bits.h"
#include "scale/Codigos.h"
#include "service/Configuracao.h"

namespace server::pagina {

// The page's files, generated from server/pagina/ at build time.
extern const std::string_view kIndexHtml;
extern const std::string_view kAppJs;
extern const std::string_view kBalancasJs;
extern const std::string_view kAppCss;
extern const std::string_view kIconeSvg;

const std::string_view kCabecalhosSeguros =
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n";

namespace {

constexpr std::string_view kTipoJson = "application/json; charset=utf-8";
constexpr std::string_view kSemCache = "Cache-Control: no-store\r\n";
// The page's own files change only with the program: the browser may keep
// them, but asks again before using them.
constexpr std::string_view kRevalida = "Cache-Control: no-cache\r\n";

std::atomic<uint64_t> sequencia{0};

RespostaPagina json(int status, std::string corpo, std::string_view extra = {}) {
  return {status, kTipoJson, std::move(corpo), std::string(kSemCache) + std::string(extra)};
}

RespostaPagina erro(int status, std::string_view texto, std::string_view extra = {}) {
  return json(status, "{\"erro\":" + textoJson(texto) + "}", extra);
}

RespostaPagina arquivo(std::string_view tipo, std::string_view conteudo) {
  return {200, tipo, std::string(conteudo), std::string(kRevalida)};
}

template <size_t N>
std::string lista(const std::array<std::string_view, N>& linhas) {
  std::string s = "[";
  for (size_t i = 0; i < N; ++i) s += (i ? "," : "") + textoJson(linhas[i]);
  return s + "]";
}

// Why the one asking may not change the word, as /api/estado names it for
// the page's note: "usuario" (a read user) or "servico" (--read-only).
std::string_view somenteLeitura(const Decisao& alteracao) {
  if (alteracao.veredito == Veredito::Permite) return "null";
  return alteracao.recusa == Recusa::SomenteLeitura ? "\"servico\"" : "\"usuario\"";
}

// The refusal of a change, in the words of its reason.
RespostaPagina recusa(const Decisao& alteracao) {
  return erro(403, alteracao.recusa == Recusa::SomenteLeitura ? "Este serviço só permite leitura"
                                                              : "Usuário sem permissão para alterar");
}

std::string estadoJson(ServicoBalanca& servico, const Decisao& alteracao,
                       std::chrono::milliseconds intervalo) {
  const int32_t palavra = servico.configuracao();
  const auto campos = NS_IBalanca::DesempacotaConfiguracao(palavra);
  std::string longos = "[";
  for (int m = 0; m < scale::kModelos; ++m) longos += std::string(m ? "," : "") + (scale::modeloDeTextoLongo(m) ? "true" : "false");
  longos += "]";
  return "{\"configuracao\":" + std::to_string(palavra) + ",\"porta\":" + std::to_string(campos.porta) +
         ",\"modelo\":" + std::to_string(campos.modelo) + ",\"modo\":" + std::to_string(campos.modo) +
         ",\"portas\":" + lista(scale::kPortasTestador) + ",\"modelos\":" + lista(scale::kModelosTestador) +
         ",\"modos\":" + lista(scale::kModosTestador) + ",\"textoLongo\":" + longos +
         ",\"podeAlterar\":" + (alteracao.veredito == Veredito::Permite ? "true" : "false") +
         ",\"somenteLeitura\":" + std::string(somenteLeitura(alteracao)) +
         ",\"intervalo\":" + std::to_string(intervalo.count()) + "}";
}

// The body of a configuration change: the word alone, a JSON number.
std::optional<int32_t> palavraDe(std::string_view corpo) {
  while (!corpo.empty() && (corpo.front() == ' ' || corpo.front() == '\n' || corpo.front() == '\r' || corpo.front() == '\t'))
    corpo.remove_prefix(1);
  while (!corpo.empty() && (corpo.back() == ' ' || corpo.back() == '\n' || corpo.back() == '\r' || corpo.back() == '\t'))
    corpo.remove_suffix(1);
  int32_t valor = 0;
  const auto [fim, e] = std::from_chars(corpo.data(), corpo.data() + corpo.size(), valor);
  if (corpo.empty() || e != std::errc() || fim != corpo.data() + corpo.size()) return std::nullopt;
  return valor;
}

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

int64_t agoraMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace


std::string textoJson(std::string_view utf8) {
  std::string s = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char u[8];
          std::snprintf(u, sizeof u, "\\u%04x", c);
          s += u;
        } else {
          s += static_cast<char>(c);
        }
    }
  }
  return s + "\"";
}

std::string leituraJson(ServicoBalanca& servico) {
  std::string resultado;
  try {
    // The weight is the scale's 8-bit text; the page reads UTF-8.
    resultado = "\"peso\":" + textoJson(platform::paraUtf8(servico.lePeso()));
  } catch (const std::exception& e) {
    resultado = "\"falha\":" + textoJson(platform::paraUtf8(e.what()));
  }
  return "{" + resultado + ",\"instante\":" + std::to_string(agoraMs()) + ",\"n\":" + std::to_string(++sequencia) +
         "}";
}

RespostaPagina respostaDaLeitura(ServicoBalanca& servico) { return json(200, leituraJson(servico)); }

std::string eventoDaLeitura(ServicoBalanca& servico) { return "data: " + leituraJson(servico) + "\n\n"; }

std::string cabecaDosEventos() {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\n" + std::string(kSemCache) +
         std::string(kCabecalhosSeguros) + "Connection: close\r\n\r\nretry: 2000\n\n";
}

std::vector<std::string_view> caminhos() {
  return {"/", "/app.js", "/balancas.js", "/app.css", "/icone.svg", "/api/estado", "/api/leitura", kCaminhoConfiguracao, "/events"};
}

Atendimento atende(ServicoBalanca& servico, const PedidoHttp& pedido, std::chrono::milliseconds intervalo,
                   const Decisao& alteracao) {
  using http = boost::beast::http::verb;
  const auto verbo = pedido.verbo;
  const std::string_view caminho = pedido.caminho;
  const bool leitura = verbo == http::get || verbo == http::head;

  struct Arquivo {
    std::string_view caminho, tipo, conteudo;
  };
  static const Arquivo arquivos[] = {
      {"/", "text/html; charset=utf-8", kIndexHtml},
      {"/app.js", "text/javascript; charset=utf-8", kAppJs},
      {"/balancas.js", "text/javascript; charset=utf-8", kBalancasJs},
      {"/app.css", "text/css; charset=utf-8", kAppCss},
      {"/icone.svg", "image/svg+xml", kIconeSvg},
  };
  const Arquivo* estatico = nullptr;
  for (const auto& a : arquivos)
    if (a.caminho == caminho) estatico = &a;
  const bool api = caminho == "/api/estado" || caminho == "/api/leitura" || caminho == "/api/configuracao" ||
                   caminho == "/events";
  if (!estatico && !api) return {};

  if (alteracao.veredito == Veredito::PedeCredenciais)
    return {Forma::Pronta, erro(401, "Credenciais necessárias", kDesafio)};

  if (estatico) {
    if (!leitura) return {Forma::Pronta, erro(405, "Método não permitido", "Allow: GET, HEAD\r\n")};
    return {Forma::Pronta, arquivo(estatico->tipo, estatico->conteudo)};
  }
  if (caminho == "/api/estado") {
    if (!leitura) return {Forma::Pronta, erro(405, "Método não permitido", "Allow: GET, HEAD\r\n")};
    return {Forma::Pronta, json(200, estadoJson(servico, alteracao, intervalo))};
  }
  if (caminho == "/events") {
    if (verbo != http::get) return {Forma::Pronta, erro(405, "Método não permitido", "Allow: GET\r\n")};
    return {Forma::Eventos, {}};
  }
  // The two POSTs.
  if (verbo != http::post) return {Forma::Pronta, erro(405, "Método não permitido", "Allow: POST\r\n")};
  if (!origemPropria(pedido)) return {Forma::Pronta, erro(403, "Origem recusada")};
  if (caminho == "/api/leitura") return {Forma::Leitura, {}};

  if (alteracao.veredito != Veredito::Permite) return {Forma::Pronta, recusa(alteracao)};
  if (!tipoJson(pedido.tipo)) return {Forma::Pronta, erro(415, "Envie a configuração como application/json")};
  const auto palavra = palavraDe(pedido.corpo);
  if (!palavra) return {Forma::Pronta, erro(400, "A configuração é um número inteiro de 32 bits")};
  try {
    servico.alteraConfiguracao(*palavra);
  } catch (const std::exception& e) {
    return {Forma::Pronta, erro(500, platform::paraUtf8(e.what()))};
  }
  return {Forma::Pronta, json(200, estadoJson(servico, alteracao, intervalo))};
}

}  // namespace server::pagina
