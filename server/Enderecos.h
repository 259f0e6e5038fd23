// Where clients elsewhere can reach a service that listens on every address.
#pragma once

#include <string>
#include <vector>

namespace server {

// The hosts to put in the URLs printed for `host`: `host` itself when it is
// a specific address; for 0.0.0.0 every IPv4 address of the machine, for ::
// every IPv6 address besides (link-local ones left out: they need a zone),
// with loopback last. IPv6 addresses come in brackets.
std::vector<std::string> hospedeirosParaClientes(const std::string& host);

}  // namespace server
