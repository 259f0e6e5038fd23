#include "service/VocabularioSoap.h"

namespace service {

std::string AcaoDe(std::string_view operacao) {
  std::string acao(kAcaoBase);
  acao += operacao;
  return acao;
}

const std::string& AberturaEnvelope() {
  static const std::string abertura =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" +
      std::string(kNsEnvelope) + "\" xmlns:xsd=\"" + std::string(kNsXsd) + "\" xmlns:xsi=\"" +
      std::string(kNsXsi) + "\" xmlns:SOAP-ENC=\"" + std::string(kNsCodificacao) + "\">";
  return abertura;
}

const std::string& AberturaBodyCodificado() {
  static const std::string abertura =
      "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"" + std::string(kNsCodificacao) + "\">";
  return abertura;
}

std::string_view PrefixoDe(std::string_view nome) {
  const auto p = nome.find(':');
  return p == std::string_view::npos ? std::string_view() : nome.substr(0, p);
}

std::string_view NomeLocal(std::string_view nome) {
  const auto p = nome.find(':');
  return p == std::string_view::npos ? nome : nome.substr(p + 1);
}

namespace {

// The value of the nearest declaration "xmlns" or "xmlns:prefixo" in scope at `no`.
pugi::xml_attribute DeclaracaoDe(pugi::xml_node no, std::string_view prefixo) {
  const std::string declaracao = prefixo.empty() ? "xmlns" : "xmlns:" + std::string(prefixo);
  for (auto n = no; n && n.type() == pugi::node_element; n = n.parent())
    if (auto a = n.attribute(declaracao.c_str())) return a;
  return {};
}

}  // namespace

std::string_view EspacoDeNomesDe(pugi::xml_node elemento) {
  return DeclaracaoDe(elemento, PrefixoDe(elemento.name())).value();
}

pugi::xml_attribute AtributoNs(pugi::xml_node elemento, std::string_view ns, std::string_view local) {
  for (auto a : elemento.attributes()) {
    const std::string_view nome = a.name();
    const auto prefixo = PrefixoDe(nome);
    if (prefixo.empty() || prefixo == "xmlns" || NomeLocal(nome) != local) continue;
    if (auto d = DeclaracaoDe(elemento, prefixo); d && d.value() == ns) return a;
  }
  return {};
}

pugi::xml_node Referenciado(pugi::xml_node body, std::string_view href) {
  if (href.size() < 2 || href.front() != '#') return {};
  const std::string id(href.substr(1));
  return body.find_node([&](pugi::xml_node n) {
    return n.type() == pugi::node_element && id == n.attribute("id").value();
  });
}

bool IguaisSemCaixa(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto minuscula = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (minuscula(a[i]) != minuscula(b[i])) return false;
  return true;
}

void AcrescentaEscapado(std::string& saida, std::string_view texto) {
  for (char c : texto) {
    switch (c) {
      case '&': saida += "&amp;"; break;
      case '<': saida += "&lt;"; break;
      case '>': saida += "&gt;"; break;
      case '"': saida += "&quot;"; break;
      case '\r': saida += "&#13;"; break;
      default: saida += c;
    }
  }
}

}  // namespace service
