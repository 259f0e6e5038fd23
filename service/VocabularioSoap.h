// The words both ends of IBalanca speak on the wire: the SOAP 1.1 namespaces,
// the service's namespace, actions and paths, the envelope as our writers
// open and close it, and the few XML helpers that reading SOAP with pugixml
// needs (pugixml knows nothing of namespaces). The client (THTTPRIO) and the
// service (gravex-service) both take them from here, so they cannot drift.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace service {

// SOAP 1.1 and XML Schema (the 2001 Recommendation).
inline constexpr std::string_view kNsEnvelope = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr std::string_view kNsCodificacao = "http://schemas.xmlsoap.org/soap/encoding/";
inline constexpr std::string_view kNsXsd = "http://www.w3.org/2001/XMLSchema";
inline constexpr std::string_view kNsXsi = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr std::string_view kAtorProximo = "http://schemas.xmlsoap.org/soap/actor/next";
// WSDL 1.1 with its SOAP binding over HTTP.
inline constexpr std::string_view kNsWsdl = "http://schemas.xmlsoap.org/wsdl/";
inline constexpr std::string_view kNsWsdlSoap = "http://schemas.xmlsoap.org/wsdl/soap/";
inline constexpr std::string_view kTransporteSoapHttp = "http://schemas.xmlsoap.org/soap/http";

// The remote scale service IBalanca.
inline constexpr std::string_view kNsBalanca = "urn:Balanca-IBalanca";
inline constexpr std::string_view kAcaoBase = "urn:Balanca-IBalanca#";  // + the operation's name
inline constexpr std::string_view kAcaoSoapPadrao = "urn:Balanca-IBalanca#%operationName%";
inline constexpr std::string_view kCaminhoSoap = "/scripts/merak.exe/soap/IBalanca";
inline constexpr std::string_view kCaminhoWsdl = "/scripts/merak.exe/wsdl/IBalanca";
inline constexpr std::string_view kNomeDoServico = "IBalancaservice";
inline constexpr std::string_view kNomeDaPorta = "IBalancaPort";

// The SOAP action of one operation: "urn:Balanca-IBalanca#Gravex".
std::string acaoDe(std::string_view operacao);

// Every message we write starts with the XML declaration and an Envelope that
// declares SOAP-ENV, xsd, xsi and SOAP-ENC, in that order, and ends with
// kFechamentoEnvelope. A message of an RPC call or answer opens its Body with
// the section-5 encoding style; a fault opens it plainly.
const std::string& aberturaEnvelope();
const std::string& aberturaBodyCodificado();
inline constexpr std::string_view kAberturaBody = "<SOAP-ENV:Body>";
inline constexpr std::string_view kFechamentoEnvelope = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

// --- reading with pugixml -------------------------------------------------

// "SOAP-ENV:Body" -> "SOAP-ENV" and "Body"; "Body" -> "" and "Body".
std::string_view prefixoDe(std::string_view nome);
std::string_view nomeLocal(std::string_view nome);
inline std::string_view nomeLocal(pugi::xml_node no) { return nomeLocal(no.name()); }

// The namespace of an element: the declaration of its prefix (or the default
// one) on itself or on the nearest ancestor that has it; empty when none.
std::string_view espacoDeNomesDe(pugi::xml_node elemento);

// An attribute of `elemento` by namespace and local name. Only prefixed
// attributes have a namespace.
pugi::xml_attribute atributoNs(pugi::xml_node elemento, std::string_view ns, std::string_view local);

// Section-5 multi-reference: `href` is "#id", and the element of the Body
// whose attribute id holds that id stands in the referring element's place.
// An empty node when href is not of that form or names nothing.
pugi::xml_node referenciado(pugi::xml_node body, std::string_view href);


// --- writing ----------------------------------------------------------------

// Appends text as XML character data or attribute value: & < > " escaped,
// and a carriage return as a character reference (a raw one would reach the
// reader as a line feed). The text must be UTF-8 that XML can carry.
void acrescentaEscapado(std::string& saida, std::string_view texto);

}  // namespace service
