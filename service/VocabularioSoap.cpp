#include "service/VocabularioSoap.h"
#include "platform/Texto.h"

namespace service {

std::string acaoDe(std::string_view operacao) {
  std::string acao(kAcaoBase);
  acao += operacao;
  return acao;
}

const std::string& aberturaEnvelope() {
  static const std::string abertura =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" +
      std::string(kNsEnvelope) + "\" xmlns:xsd=\"" + std::string(kNsXsd) + "\" xmlns:xsi=\"" +
      std::string(kNsXsi) + "\" xmlns:SOAP-ENC=\"" + std::string(kNsCodificacao) + "\">";
  return abertura;
}

const std::string& aberturaBodyCodificado() {
  static const std::string abertura =
      "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"" + std::string(kNsCodificacao) + "\">";
  return abertura;
}

std::string_view prefixoDe(std::string_view nome) {
  const auto p = nome.find(':');
  return p == std::string_view::npos ? std::string_view() : nome.substr(0, p);
}

std::string_view nomeLocal(std::string_view nome) {
  const auto p = nome.find(':');
  return p == std::string_view::npos ? nome : nome.substr(p + 1);
}

namespace {

// The value of the nearest declaration "xmlns" or "xmlns:prefixo" in scope at `no`.
pugi::xml_attribute declaracaoDe(pugi::xml_node no, std::string_view prefixo) {
  const std::string declaracao = prefixo.empty() ? "xmlns" : "xmlns:" + std::string(prefixo);
  for (auto n = no; n && n.type() == pugi::node_element; n = n.parent())
    if (auto a = n.attribute(declaracao.c_str())) return a;
  return {};
}

}  // namespace

std::string_view espacoDeNomesDe(pugi::xml_node elemento) {
  return declaracaoDe(elemento, prefixoDe(elemento.name())).value();
}

pugi::xml_attribute atributoNs(pugi::xml_node elemento, std::string_view ns, std::string_view local) {
  for (auto a : elemento.attributes()) {
    const std::string_view nome = a.name();
    const auto prefixo = prefixoDe(nome);
    if (prefixo.empty() || prefixo == "xmlns" || nomeLocal(nome) != local) continue;
    if (auto d = declaracaoDe(elemento, prefixo); d && d.value() == ns) return a;
  }
  return {};
}

pugi::xml_node referenciado(pugi::xml_node body, std::string_view href) {
  if (href.size() < 2 || href.front() != '#') return {};
  const std::string id(href.substr(1));
  return body.find_node([&](pugi::xml_node n) {
    return n.type() == pugi::node_element && id == n.attribute("id").value();
  });
}

void acrescentaEscapado(std::string& saida, std::string_view texto) {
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
