#include "Wsdl.h"

#include <cctype>

namespace servidor {

namespace {

// Everything up to the address, and what follows it.
constexpr std::string_view kAntesDoEndereco = R"(<?xml version="1.0" encoding="UTF-8"?>
<definitions name="IBalancaservice" targetNamespace="urn:Balanca-IBalanca"
  xmlns="http://schemas.xmlsoap.org/wsdl/"
  xmlns:tns="urn:Balanca-IBalanca"
  xmlns:xsd="http://www.w3.org/2001/XMLSchema"
  xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/">
  <message name="LeConfiguracaoRequest"/>
  <message name="LeConfiguracaoResponse">
    <part name="return" type="xsd:int"/>
  </message>
  <message name="AlteraConfiguracaoRequest">
    <part name="Configuracao" type="xsd:int"/>
  </message>
  <message name="AlteraConfiguracaoResponse"/>
  <message name="GravexRequest"/>
  <message name="GravexResponse">
    <part name="return" type="xsd:string"/>
  </message>
  <portType name="IBalanca">
    <operation name="LeConfiguracao">
      <input message="tns:LeConfiguracaoRequest"/>
      <output message="tns:LeConfiguracaoResponse"/>
    </operation>
    <operation name="AlteraConfiguracao" parameterOrder="Configuracao">
      <input message="tns:AlteraConfiguracaoRequest"/>
      <output message="tns:AlteraConfiguracaoResponse"/>
    </operation>
    <operation name="Gravex">
      <input message="tns:GravexRequest"/>
      <output message="tns:GravexResponse"/>
    </operation>
  </portType>
  <binding name="IBalancabinding" type="tns:IBalanca">
    <soap:binding style="rpc" transport="http://schemas.xmlsoap.org/soap/http"/>
    <operation name="LeConfiguracao">
      <soap:operation soapAction="urn:Balanca-IBalanca#LeConfiguracao" style="rpc"/>
      <input><soap:body use="encoded" encodingStyle="http://schemas.xmlsoap.org/soap/encoding/" namespace="urn:Balanca-IBalanca"/></input>
      <output><soap:body use="encoded" encodingStyle="http://schemas.xmlsoap.org/soap/encoding/" namespace="urn:Balanca-IBalanca"/></output>
    </operation>
    <operation name="AlteraConfiguracao">
      <soap:operation soapAction="urn:Balanca-IBalanca#AlteraConfiguracao" style="rpc"/>
      <input><soap:body use="encoded" encodingStyle="http://schemas.xmlsoap.org/soap/encoding/" namespace="urn:Balanca-IBalanca"/></input>
      <output><soap:body use="encoded" encodingStyle="http://schemas.xmlsoap.org/soap/encoding/" namespace="urn:Balanca-IBalanca"/></output>
    </operation>
    <operation name="Gravex">
      <soap:operation soapAction="urn:Balanca-IBalanca#Gravex" style="rpc"/>
      <input><soap:body use="encoded" encodingStyle="http://schemas.xmlsoap.org/soap/encoding/" namespace="urn:Balanca-IBalanca"/></input>
      <output><soap:body use="encoded" encodingStyle="http://schemas.xmlsoap.org/soap/encoding/" namespace="urn:Balanca-IBalanca"/></output>
    </operation>
  </binding>
  <service name="IBalancaservice">
    <port name="IBalancaPort" binding="tns:IBalancabinding">
      <soap:address location="http://)";
constexpr std::string_view kDepoisDoEndereco = R"("/>
    </port>
  </service>
</definitions>
)";

bool portaValida(std::string_view porta) {
  if (porta.empty() || porta.size() > 5) return false;
  for (char c : porta)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

std::string documentoWsdl(std::string_view hospedeiro) {
  std::string wsdl;
  wsdl.reserve(kAntesDoEndereco.size() + hospedeiro.size() + kCaminhoSoap.size() + kDepoisDoEndereco.size());
  wsdl += kAntesDoEndereco;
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
    if (fim == std::string_view::npos || fim < 2) return false;
    for (char c : h.substr(1, fim - 1))
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    const auto resto = h.substr(fim + 1);
    return resto.empty() || (resto.front() == ':' && portaValida(resto.substr(1)));
  }
  const auto doisPontos = h.find(':');
  if (doisPontos != std::string_view::npos) {
    if (!portaValida(h.substr(doisPontos + 1))) return false;
    nome = h.substr(0, doisPontos);
  }
  if (nome.empty()) return false;
  for (char c : nome)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  return true;
}

}  // namespace servidor
