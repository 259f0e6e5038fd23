// A scale's network address as the mapping and the commands write it:
// "tcp://HOST:PORT" (raw bytes) or "rfc2217://HOST:PORT" (telnet with the
// line settings). Parsing only: the mapping's parser checks lines with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gravexlib {

struct EnderecoRede {
  bool rfc2217 = false;
  std::string host;  // a name, an IPv4 address, or an IPv6 address without brackets
  uint16_t porta = 0;
  // "tcp://HOST:PORT" / "rfc2217://HOST:PORT", IPv6 in brackets.
  std::string texto() const;
};

// True when `texto` starts like a network address ("tcp://", "rfc2217://").
bool pareceEnderecoDeRede(std::string_view texto);

// "tcp://HOST:PORT" or "rfc2217://HOST:PORT" ("[::1]" for IPv6); none, with
// the reason in `erro`, when it is not a whole, valid one.
std::optional<EnderecoRede> enderecoDeRede(std::string_view texto, std::string& erro);

}  // namespace gravexlib
