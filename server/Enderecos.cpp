/*
 * Turns a listen address into the hosts clients can use, enumerating the machine's interfaces when
 * the address is a wildcard. Also tests whether an address is loopback and formats host:port with
 * IPv6 brackets.
 */
#include "server/Enderecos.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <utility>

namespace server {

std::vector<std::string> hospedeirosParaClientes(const std::string& host) {
  const bool todos4 = host == "0.0.0.0";
  const bool todos6 = host == "::" || host == "[::]";
  // Any host containing ':' is IPv6 and gets brackets, so "::1" becomes "[::1]".
  const auto entre = [&](const std::string& h) { return host.find(':') != std::string::npos ? "[" + h + "]" : h; };
  if (!todos4 && !todos6) return {entre(host)};

  std::vector<std::string> externos, locais;
  ifaddrs* lista = nullptr;
  if (getifaddrs(&lista) == 0) {
    for (const ifaddrs* i = lista; i; i = i->ifa_next) {
      if (!i->ifa_addr) continue;
      char texto[INET6_ADDRSTRLEN] = {};
      bool loopback = false;
      // IPv4 addresses are taken for both wildcards, and IPv6 ones only for "::".
      if (i->ifa_addr->sa_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        inet_ntop(AF_INET, &a->sin_addr, texto, sizeof texto);
        loopback = (ntohl(a->sin_addr.s_addr) >> 24) == 127;
        std::string h = texto;
        (loopback ? locais : externos).push_back(h);
      } else if (todos6 && i->ifa_addr->sa_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
        if (IN6_IS_ADDR_LINKLOCAL(&a->sin6_addr)) continue;
        inet_ntop(AF_INET6, &a->sin6_addr, texto, sizeof texto);
        loopback = IN6_IS_ADDR_LOOPBACK(&a->sin6_addr);
        std::string h = "[";
        h += texto;
        h += ']';
        (loopback ? locais : externos).push_back(std::move(h));
      }
    }
    freeifaddrs(lista);
  }
  std::vector<std::string> todos;
  // External addresses come first, then loopback ones, each kept once in first-seen order.
  for (auto* grupo : {&externos, &locais})
    for (auto& h : *grupo)
      if (std::find(todos.begin(), todos.end(), h) == todos.end()) todos.push_back(h);
  // When the interface list fails or yields nothing, the wildcard's own loopback is offered.
  if (todos.empty()) todos.push_back(todos4 ? "127.0.0.1" : "[::1]");
  return todos;
}

bool ehLoopback(std::string_view ip) {
  boost::system::error_code ec;
  const auto endereco = boost::asio::ip::make_address(std::string(ip), ec);
  if (ec) return false;
  if (endereco.is_v6() && endereco.to_v6().is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, endereco.to_v6()).is_loopback();
  return endereco.is_loopback();
}

std::string comPorta(std::string_view host, int porta) {
  const bool ipv6 = host.find(':') != std::string_view::npos;
  return (ipv6 ? "[" + std::string(host) + "]" : std::string(host)) + ":" + std::to_string(porta);
}

}  // namespace server
