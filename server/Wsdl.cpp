/*
 * Produces the WSDL 1.1 text of IBalanca and checks the Host value that goes into it. The part
 * before the endpoint address is built once from the vocabulary constants and cached. Each
 * documentoWsdl call then appends the scheme, the host, the SOAP path and a fixed tail.
 * documentoWsdl inserts the host as given, so hospedeiroValido must be run on it first.
 */
#include "server/Wsdl.h"

#include <cctype>

namespace server {

namespace {

// The document up to the address of the endpoint, built once from the
// service's words; what follows the address is fixed.
const std::string& antesDoEndereco() {
  // A function-local static set by a lambda: it is built on the first call, and the language
  // guarantees that concurrent first calls initialise it once.
  static const std::string texto = [] {
    const std::string ns(service::kNsBalanca), codificacao(service::kNsCodificacao);
    std::string w = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<definitions name=\"";
    w += service::kNomeDoServico;
    w += "\" targetNamespace=\"" + ns + "\"\n  xmlns=\"";
    w += service::kNsWsdl;
    w += "\"\n  xmlns:tns=\"" + ns + "\"\n  xmlns:xsd=\"";
    w += service::kNsXsd;
    w += "\"\n  xmlns:soap=\"";
    w += service::kNsWsdlSoap;
    w += "\">\n"
         "  <message name=\"LeConfiguracaoRequest\"/>\n"
         "  <message name=\"LeConfiguracaoResponse\">\n"
         "    <part name=\"return\" type=\"xsd:int\"/>\n"
         "  </message>\n"
         "  <message name=\"AlteraConfiguracaoRequest\">\n"
         "    <part name=\"Configuracao\" type=\"xsd:int\"/>\n"
         "  </message>\n"
         "  <message name=\"AlteraConfiguracaoResponse\"/>\n"
         "  <message name=\"GravexRequest\"/>\n"
         "  <message name=\"GravexResponse\">\n"
         "    <part name=\"return\" type=\"xsd:string\"/>\n"
         "  </message>\n"
         "  <portType name=\"IBalanca\">\n"
         "    <operation name=\"LeConfiguracao\">\n"
         "      <input message=\"tns:LeConfiguracaoRequest\"/>\n"
         "      <output message=\"tns:LeConfiguracaoResponse\"/>\n"
         "    </operation>\n"
         "    <operation name=\"AlteraConfiguracao\" parameterOrder=\"Configuracao\">\n"
         "      <input message=\"tns:AlteraConfiguracaoRequest\"/>\n"
         "      <output message=\"tns:AlteraConfiguracaoResponse\"/>\n"
         "    </operation>\n"
         "    <operation name=\"Gravex\">\n"
         "      <input message=\"tns:GravexRequest\"/>\n"
         "      <output message=\"tns:GravexResponse\"/>\n"
         "    </operation>\n"
         "  </portType>\n"
         "  <binding name=\"IBalancabinding\" type=\"tns:IBalanca\">\n"
         "    <soap:binding style=\"rpc\" transport=\"";
    w += service::kTransporteSoapHttp;
    w += "\"/>\n";
    const std::string corpo = "<soap:body use=\"encoded\" encodingStyle=\"" + codificacao +
                              "\" namespace=\"" + ns + "\"/>";
    // The binding repeats the portType's three operations. Each is rpc style, with encoded bodies
    // in the service namespace and a soapAction built from the operation's name.
    for (const char* operacao : {"LeConfiguracao", "AlteraConfiguracao", "Gravex"}) {
      w += "    <operation name=\"";
      w += operacao;
      w += "\">\n      <soap:operation soapAction=\"" + service::acaoDe(operacao) + "\" style=\"rpc\"/>\n";
      w += "      <input>" + corpo + "</input>\n";
      w += "      <output>" + corpo + "</output>\n";
      w += "    </operation>\n";
    }
    w += "  </binding>\n  <service name=\"";
    w += service::kNomeDoServico;
    w += "\">\n    <port name=\"";
    w += service::kNomeDaPorta;
    // The prefix ends just inside the location attribute's open quote, which kDepoisDoEndereco
    // closes.
    w += "\" binding=\"tns:IBalancabinding\">\n      <soap:address location=\"";
    return w;
  }();
  return texto;
}

constexpr std::string_view kDepoisDoEndereco = R"("/>
    </port>
  </service>
</definitions>
)";

bool portaValida(std::string_view porta) {
  // Counts digits only: one to five, e.g. "8080". The unsigned char cast keeps isdigit defined for
  // bytes above 127.
  if (porta.empty() || porta.size() > 5) return false;
  for (char c : porta)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

std::string documentoWsdl(std::string_view hospedeiro, bool tls) {
  std::string wsdl;
  wsdl.reserve(antesDoEndereco().size() + 8 + hospedeiro.size() + kCaminhoSoap.size() + kDepoisDoEndereco.size());
  wsdl += antesDoEndereco();
  wsdl += tls ? "https://" : "http://";
  wsdl += hospedeiro;
  wsdl += kCaminhoSoap;
  wsdl += kDepoisDoEndereco;
  return wsdl;
}

bool hospedeiroValido(std::string_view h) {
  if (h.empty() || h.size() > 255) return false;
  std::string_view nome = h;
  if (h.front() == '[') {
    const auto fim = h.find(']');
    // fim < 2 refuses "[]": at least one character must sit between the brackets.
    if (fim == std::string_view::npos || fim < 2) return false;
    for (char c : h.substr(1, fim - 1))
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    const auto resto = h.substr(fim + 1);
    // Only nothing or ":port" may follow ']': "[::1]:8080" passes and "[::1]x" fails.
    return resto.empty() || (resto.front() == ':' && portaValida(resto.substr(1)));
  }
  // Outside brackets the first ':' starts the port. "a:b:80" fails because "b:80" is not all
  // digits, and "host:" fails on its empty port.
  const auto doisPontos = h.find(':');
  if (doisPontos != std::string_view::npos) {
    if (!portaValida(h.substr(doisPontos + 1))) return false;
    nome = h.substr(0, doisPontos);
  }
  // ":80" leaves an empty name and is refused.
  if (nome.empty()) return false;
  // Only letters, digits, '.' and '-' pass, which keeps quotes, angle brackets and '/' out of the
  // location attribute.
  for (char c : nome)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  return true;
}

}  // namespace server
