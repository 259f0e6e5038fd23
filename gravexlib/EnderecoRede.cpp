/*
 * Reads and writes the two network address forms. The parser checks the scheme, then splits host
 * from port either at a bracketed IPv6 host's "]:" or at the last colon, checks the host's
 * characters and the port's range, and on failure returns none with a reason in `erro`. texto()
 * brackets any host holding a colon, so a parsed address prints back in the same form.
 */
#include "gravexlib/EnderecoRede.h"

#include <charconv>

#include "platform/Traducao.h"

namespace gravexlib {

namespace {

constexpr std::string_view kTcp = "tcp://";
constexpr std::string_view kRfc2217 = "rfc2217://";

bool caractereDeHost(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

}  // namespace

std::string EnderecoRede::texto() const {
  const bool v6 = host.find(':') != std::string::npos;
  return std::string(rfc2217 ? kRfc2217 : kTcp) + (v6 ? "[" + host + "]" : host) + ":" +
         std::to_string(porta);
}

bool pareceEnderecoDeRede(std::string_view texto) {
  return texto.substr(0, kTcp.size()) == kTcp || texto.substr(0, kRfc2217.size()) == kRfc2217;
}

std::optional<EnderecoRede> enderecoDeRede(std::string_view texto, std::string& erro) {
  EnderecoRede e;
  std::string_view resto;
  if (texto.substr(0, kTcp.size()) == kTcp) {
    resto = texto.substr(kTcp.size());
  } else if (texto.substr(0, kRfc2217.size()) == kRfc2217) {
    e.rfc2217 = true;
    resto = texto.substr(kRfc2217.size());
  } else {
    erro = _("a network address starts with tcp:// or rfc2217://");
    return std::nullopt;
  }
  std::string_view host, porta;
  if (!resto.empty() && resto.front() == '[') {
    const auto fecha = resto.find(']');
    // The closing bracket must be followed by ':' and at least one more character: "[::1]" and
    // "[::1]x" both fail here.
    if (fecha == std::string_view::npos || fecha + 1 >= resto.size() || resto[fecha + 1] != ':') {
      erro = _("expected [IPv6 address]:PORT in '") + std::string(texto) + "'";
      return std::nullopt;
    }
    host = resto.substr(1, fecha - 1);
    porta = resto.substr(fecha + 2);
    // Checks characters only: hex digits, colons and dots, not the address's full shape.
    if (host.empty() || host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) {
      erro = _("not an IPv6 address in '") + std::string(texto) + "'";
      return std::nullopt;
    }
  } else {
    // Split at the last colon; a colon left in the host is refused below, so an unbracketed IPv6
    // address fails instead of being misread.
    const auto doisPontos = resto.rfind(':');
    if (doisPontos == std::string_view::npos) {
      erro = _("no port in '") + std::string(texto) + _("' (expected HOST:PORT)");
      return std::nullopt;
    }
    host = resto.substr(0, doisPontos);
    porta = resto.substr(doisPontos + 1);
    if (host.empty() || host.find(':') != std::string_view::npos) {
      erro = _("expected HOST:PORT in '") + std::string(texto) + _("' (an IPv6 address goes in brackets)");
      return std::nullopt;
    }
    for (char c : host)
      if (!caractereDeHost(c)) {
        erro = _("not a host name in '") + std::string(texto) + "'";
        return std::nullopt;
      }
  }
  unsigned numero = 0;
  // The port must be all digits and fill the whole text: "80x" fails on `fim`, a value beyond
  // unsigned fails on `falha`, and "0" or "70000" fail the range check.
  const auto [fim, falha] = std::from_chars(porta.data(), porta.data() + porta.size(), numero);
  if (porta.empty() || falha != std::errc() || fim != porta.data() + porta.size() || numero < 1 ||
      numero > 65535) {
    erro = _("not a TCP port (1-65535) in '") + std::string(texto) + "'";
    return std::nullopt;
  }
  e.host = host;
  e.porta = static_cast<uint16_t>(numero);
  return e;
}

}  // namespace gravexlib
