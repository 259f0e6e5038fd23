// Small texts every part writes or reads the same way: a whole string as a
// number, names compared without case, an instant in UTC, a host with its port.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// `texto`, the whole of it, as a decimal integer within [minimo, maximo]:
// no blanks, no sign but a leading '-', nothing after the digits.
std::optional<int64_t> inteiro(std::string_view texto, int64_t minimo = std::numeric_limits<int64_t>::min(),
                               int64_t maximo = std::numeric_limits<int64_t>::max());

// Equal but for the case of ASCII letters ("Basic" and "basic").
bool igualSemCaixa(std::string_view a, std::string_view b);

// "2026-12-16T18:55:08Z", or with `milissegundos` "2026-12-16T18:55:08.123Z".
std::string instanteUtc(std::chrono::system_clock::time_point quando, bool milissegundos);

// "host:port", an IPv6 address in brackets: "[::1]:8080".
std::string hospedeiroComPorta(std::string_view hospedeiro, uint16_t porta);

}  // namespace platform
