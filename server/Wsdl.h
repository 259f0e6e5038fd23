// The service description that SOAP toolkits build their clients from.
#pragma once

#include <string>
#include <string_view>

#include "service/VocabularioSoap.h"

namespace server {

using service::kCaminhoSoap;
using service::kCaminhoWsdl;

// The WSDL 1.1 document of IBalanca (rpc/encoded), whose soap:address is
// http://<hospedeiro><kCaminhoSoap>, https:// when `tls` (the service is
// served over TLS). `hospedeiro` is "host[:port]" and must already be
// checked (see hospedeiroValido).
std::string documentoWsdl(std::string_view hospedeiro, bool tls = false);

// Whether a Host header value is a plain host name, IPv4 or bracketed IPv6
// address with an optional port, and thus safe to put into the WSDL.
bool hospedeiroValido(std::string_view hospedeiro);

}  // namespace server
