// Where clients elsewhere can reach a service that listens on every address,
// and which addresses are this machine's own loopback.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace server {

// The hosts to put in the URLs printed for `host`: `host` itself when it is
// a specific address; for 0.0.0.0 every IPv4 address of the machine, for ::
// every IPv6 address besides (link-local ones left out: they need a zone),
// with loopback last. IPv6 addresses come in brackets.
std::vector<std::string> hospedeirosParaClientes(const std::string& host);

// Whether `ip` is this machine's loopback: 127.0.0.0/8, ::1, or IPv4
// loopback seen through an IPv6 socket (::ffff:127.0.0.1). Anything that is
// not an address is not.
bool ehLoopback(std::string_view ip);

// "host:port", an IPv6 address in brackets ("[::1]:8080"): for URLs, the
// Host field and the logs.
std::string comPorta(std::string_view host, int porta);

}  // namespace server
