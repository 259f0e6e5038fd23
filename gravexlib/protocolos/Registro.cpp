// The registry of the protocols, and the options a mapping line gives them.
#include <algorithm>
#include <charconv>

#include "gravexlib/protocolos/Protocolo.h"
#include "platform/Texto.h"
#include "platform/Traducao.h"

namespace protocolos {

// A function-local static, so the first call builds the list and every later call returns that
// same vector; the pointers it holds stay valid for the program's life.
const std::vector<const Protocolo*>& protocolos() {
  static const std::vector<const Protocolo*> todos = [] {
    std::vector<const Protocolo*> v;
    // Each protocol is a file of this folder that defines its unit; a new
    // one is one line here, where its name should come in the lists people
    // see (the first is the default).
    extern const Protocolo kEnq;          v.push_back(&kEnq);
    extern const Protocolo kEnq5;         v.push_back(&kEnq5);
    extern const Protocolo kEnqComPreco;  v.push_back(&kEnqComPreco);
    extern const Protocolo kContinuo;     v.push_back(&kContinuo);
    extern const Protocolo kPedidoW;      v.push_back(&kPedidoW);
    extern const Protocolo kComando;      v.push_back(&kComando);
    extern const Protocolo kLinha;        v.push_back(&kLinha);
    extern const Protocolo kQuadro;       v.push_back(&kQuadro);
    extern const Protocolo kLfSituacao;   v.push_back(&kLfSituacao);
    return v;
  }();
  return todos;
}

const Protocolo& protocoloPadrao() { return *protocolos().front(); }

// The search is exact and case-sensitive, in registry order. It returns nullptr when no name
// matches, which ajustaOpcao turns into its "unknown protocol" message.
const Protocolo* protocoloPorNome(std::string_view nome) {
  for (const Protocolo* p : protocolos())
    if (p->nome == nome) return p;
  return nullptr;
}

// A request= option, once set, replaces the protocol's pedidoPadrao. ajustaOpcao only sets it from
// 1 to 16 decoded bytes.
std::string pedidoDe(const Configuracao& c) {
  if (c.pedido) return *c.pedido;
  return std::string(c.protocolo->pedidoPadrao);
}

// Polling needs both a protocol that sends only when asked and a non-empty request. Such a
// protocol with an empty default and no request= gives false.
bool precisaPedir(const Configuracao& c) { return c.protocolo->soQuandoPedida && !pedidoDe(c).empty(); }

// A protocol without an escreve function writes nothing, so the result is an empty frame.
std::string quadroDe(const Configuracao& c, const PesoEnviado& p) {
  return c.protocolo->escreve ? c.protocolo->escreve(c, p) : "";
}

// 'T' picks the protocol's tare request and any other character picks its zero request. The result
// is empty when that request is empty or the protocol has no responde function.
std::string respostaDe(const Configuracao& c, char comando) {
  const std::string_view pedido = comando == 'T' ? c.protocolo->tara : c.protocolo->zero;
  return pedido.empty() || !c.protocolo->responde ? "" : c.protocolo->responde(c, comando);
}

// Soma::Simples confirms on its own. Any other soma holds only when the line carries parity.
bool confirmaPesoValido(const Protocolo& protocolo, bool linhaComParidade) {
  return protocolo.soma == Soma::Simples || linhaComParidade;
}

namespace {

// opcaoDeProtocolo uses these keys to tell a protocol's options from the other words of a mapping
// line.
constexpr std::string_view kChaves[] = {"protocol", "request", "start", "end", "field", "decimals", "unit", "confirm"};

// Two hex digits make each byte, so 2 to 32 characters give 1 to 16 bytes: "0D0A" gives two bytes.
// Odd lengths are refused. The end-pointer check refuses pairs that from_chars reads only in part,
// as "0G".
std::optional<std::string> hexadecimal(std::string_view texto) {
  if (texto.empty() || texto.size() % 2 != 0 || texto.size() > 32) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < texto.size(); i += 2) {
    unsigned valor = 0;
    const auto [fim, erro] = std::from_chars(texto.data() + i, texto.data() + i + 2, valor, 16);
    if (erro != std::errc() || fim != texto.data() + i + 2) return std::nullopt;
    bytes.push_back(static_cast<char>(valor));
  }
  return bytes;
}

// Writes two upper-case digits per byte, so a value given as "0d0a" is written back as "0D0A".
std::string emHexadecimal(std::string_view bytes) {
  static constexpr char kDigitos[] = "0123456789ABCDEF";
  std::string texto;
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    texto += kDigitos[b >> 4];
    texto += kDigitos[b & 15];
  }
  return texto;
}

std::string nomesDosProtocolos() {
  std::string nomes;
  for (const Protocolo* p : protocolos()) nomes += (nomes.empty() ? "" : ", ") + std::string(p->nome);
  return nomes;
}

}  // namespace

bool opcaoDeProtocolo(std::string_view chave) {
  return std::find(std::begin(kChaves), std::end(kChaves), chave) != std::end(kChaves);
}

// Every key but protocol= is checked against the protocol c holds at the time of the call. A later
// protocol= does not re-check options already set.
std::optional<std::string> ajustaOpcao(Configuracao& c, std::string_view chave, std::string_view valor) {
  const std::string palavra = std::string(chave) + "=" + std::string(valor);
  const auto ruim = [&](const std::string& como) { return platform::formata(_("bad %s (%s)"), palavra, como); };
  if (chave == "protocol") {
    if (!protocoloPorNome(valor)) return platform::formata(_("unknown protocol '%s' (one of %s)"), valor, nomesDosProtocolos());
    c.protocolo = protocoloPorNome(valor);
    return std::nullopt;
  }
  const Protocolo& p = *c.protocolo;
  // request and confirm are taken for every protocol; any other key only when the protocol lists
  // it in opcoes.
  const bool deTodos = chave == "request" || chave == "confirm";
  if (!deTodos && std::find(p.opcoes.begin(), p.opcoes.end(), chave) == p.opcoes.end())
    return platform::formata(_("protocol %s takes no %s="), p.nome, chave);
  if (chave == "request" || chave == "start" || chave == "end") {
    // request= goes through emplace, so the optional becomes present. start= and end= overwrite
    // the plain strings.
    const auto bytes = hexadecimal(valor);
    if (!bytes) return ruim(_("1 to 16 bytes in hexadecimal, such as 0D0A"));
    (chave == "request" ? c.pedido.emplace() : chave == "start" ? c.inicio : c.fim) = *bytes;
  } else if (chave == "field") {
    // Takes "FROM-TO" or a single position, each from 1 to 256. "3-8" gives (3,8) and "5" gives
    // (5,5); "8-3" is refused.
    const auto traco = valor.find('-');
    const auto de = platform::inteiro(valor.substr(0, traco), 1, 256);
    const auto ate = traco == std::string_view::npos ? de : platform::inteiro(valor.substr(traco + 1), 1, 256);
    if (!de || !ate || *ate < *de) return ruim(_("byte positions FROM-TO, from 1"));
    c.campo.emplace(*de, *ate);
  } else if (chave == "decimals") {
    const auto n = platform::inteiro(valor, 0, 6);
    if (!n) return ruim(_("0 to 6"));
    c.casas = *n;
  } else if (chave == "unit") {
    if (valor.empty() || valor.size() > 4 ||
        !std::all_of(valor.begin(), valor.end(), [](char ch) { return std::isalpha(static_cast<unsigned char>(ch)); }))
      return ruim(_("1 to 4 letters, such as kg"));
    c.unidade = valor;
  } else if (chave == "confirm") {
    const auto n = platform::inteiro(valor, 1, 2);
    if (!n) return ruim(_("1 or 2 frames"));
    c.confirma = *n;
  } else {
    // Reached only by a key the protocol lists in opcoes that none of the branches above handles.
    return platform::formata(_("unknown option %s="), chave);
  }
  return std::nullopt;
}

std::optional<std::string> confereConfiguracao(const Configuracao& c) {
  // A protocol without a confere function accepts any configuration.
  return c.protocolo->confere ? c.protocolo->confere(c) : std::nullopt;
}

std::string textoDaConfiguracao(const Configuracao& c) {
  // The default configuration gives no text. Otherwise protocol= comes first, then only the
  // options set, in the key=value form ajustaOpcao reads; confirm is left out at its value of 1.
  if (c == Configuracao{}) return "";
  std::string texto = "protocol=" + std::string(c.protocolo->nome);
  if (c.pedido) texto += " request=" + emHexadecimal(*c.pedido);
  if (!c.inicio.empty()) texto += " start=" + emHexadecimal(c.inicio);
  if (!c.fim.empty()) texto += " end=" + emHexadecimal(c.fim);
  if (c.campo) texto += " field=" + std::to_string(c.campo->first) + "-" + std::to_string(c.campo->second);
  if (c.casas) texto += " decimals=" + std::to_string(*c.casas);
  if (!c.unidade.empty()) texto += " unit=" + c.unidade;
  if (c.confirma != 1) texto += " confirm=" + std::to_string(c.confirma);
  return texto;
}

}  // namespace protocolos
