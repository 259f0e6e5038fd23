// The protocols by name, and the options a mapping line gives them.
#include <algorithm>
#include <charconv>

#include "gravexlib/protocolos/Familias.h"
#include "platform/Traducao.h"

namespace protocolos {

const std::vector<const Protocolo*>& protocolos() {
  static const std::vector<const Protocolo*> todos{&kEnq,    &kEnq5,    &kEnqComPreco, &kContinuo,
                                                   &kPedidoW, &kComando, &kLinha,       &kQuadro};
  return todos;
}

const Protocolo* protocoloPorNome(std::string_view nome) {
  for (const Protocolo* p : protocolos())
    if (p->nome == nome) return p;
  return nullptr;
}

std::string pedidoDe(const Configuracao& c) {
  if (c.pedido) return *c.pedido;
  const Protocolo* p = protocoloPorNome(c.nome);
  return p ? std::string(p->pedidoPadrao) : std::string();
}

namespace {

constexpr std::string_view kChaves[] = {"protocol", "request", "start", "end", "field", "decimals", "unit", "confirm"};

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

std::optional<int> inteiro(std::string_view texto, int minimo, int maximo) {
  int valor = 0;
  const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  if (erro != std::errc() || fim != texto.data() + texto.size() || texto.empty() || valor < minimo || valor > maximo)
    return std::nullopt;
  return valor;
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

std::optional<std::string> ajustaOpcao(Configuracao& c, std::string_view chave, std::string_view valor) {
  const std::string palavra = std::string(chave) + "=" + std::string(valor);
  const auto ruim = [&](const std::string& como) { return _("bad ") + palavra + " (" + como + ")"; };
  if (chave == "protocol") {
    if (!protocoloPorNome(valor)) return _("unknown protocol '") + std::string(valor) + _("' (one of ") + nomesDosProtocolos() + ")";
    c.nome = valor;
    return std::nullopt;
  }
  const Protocolo* p = protocoloPorNome(c.nome);
  const bool deTodos = chave == "request" || chave == "confirm";
  if (!deTodos && p && std::find(p->opcoes.begin(), p->opcoes.end(), chave) == p->opcoes.end())
    return _("protocol ") + c.nome + _(" takes no ") + std::string(chave) + "=";
  if (chave == "request" || chave == "start" || chave == "end") {
    const auto bytes = hexadecimal(valor);
    if (!bytes) return ruim(_("1 to 16 bytes in hexadecimal, such as 0D0A"));
    (chave == "request" ? c.pedido.emplace() : chave == "start" ? c.inicio : c.fim) = *bytes;
  } else if (chave == "field") {
    const auto traco = valor.find('-');
    const auto de = inteiro(valor.substr(0, traco), 1, 256);
    const auto ate = traco == std::string_view::npos ? de : inteiro(valor.substr(traco + 1), 1, 256);
    if (!de || !ate || *ate < *de) return ruim(_("byte positions FROM-TO, from 1"));
    c.campo.emplace(*de, *ate);
  } else if (chave == "decimals") {
    const auto n = inteiro(valor, 0, 6);
    if (!n) return ruim(_("0 to 6"));
    c.casas = *n;
  } else if (chave == "unit") {
    if (valor.empty() || valor.size() > 4 ||
        !std::all_of(valor.begin(), valor.end(), [](char ch) { return std::isalpha(static_cast<unsigned char>(ch)); }))
      return ruim(_("1 to 4 letters, such as kg"));
    c.unidade = valor;
  } else if (chave == "confirm") {
    const auto n = inteiro(valor, 1, 2);
    if (!n) return ruim(_("1 or 2 frames"));
    c.confirma = *n;
  } else {
    return _("unknown option ") + std::string(chave) + "=";
  }
  return std::nullopt;
}

std::optional<std::string> confereConfiguracao(const Configuracao& c) {
  if (c.nome == "frame" && c.fim.empty()) return std::string(_("protocol frame needs end=HEX"));
  return std::nullopt;
}

std::string textoDaConfiguracao(const Configuracao& c) {
  if (c == Configuracao{}) return "";
  std::string texto = "protocol=" + c.nome;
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
