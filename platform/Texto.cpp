/*
 * Reads and writes a few small texts in one fixed form: a whole string as a bounded integer, names
 * compared regardless of ASCII case, an instant as ISO 8601 UTC, and a host joined to its port.
 * The functions share no state.
 */
#include "platform/Texto.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace platform {

std::optional<int64_t> inteiro(std::string_view texto, int64_t minimo, int64_t maximo) {
  int64_t valor = 0;
  const char* fim = texto.data() + texto.size();
  const auto [resto, erro] = std::from_chars(texto.data(), fim, valor);
  // An empty text, any trailing byte ("12x" stops at 'x'), a '+' sign, an overflow or a value
  // outside the range each give nothing.
  if (texto.empty() || erro != std::errc() || resto != fim || valor < minimo || valor > maximo) return std::nullopt;
  return valor;
}

bool igualSemCaixa(std::string_view a, std::string_view b) {
  const auto minuscula = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The four-iterator form is false when the lengths differ; bytes above 0x7F are compared as they
  // are.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return minuscula(x) == minuscula(y); });
}

std::string instanteUtc(std::chrono::system_clock::time_point quando, bool milissegundos) {
  // Floored rather than truncated, so the milliseconds stay 0 to 999: 12.345 s gives 12 and 345.
  const auto segundo = std::chrono::floor<std::chrono::seconds>(quando);
  const std::time_t segundos = std::chrono::system_clock::to_time_t(segundo);
  std::tm utc{};
  gmtime_r(&segundos, &utc);
  char texto[48];
  size_t n = std::strftime(texto, sizeof texto, "%Y-%m-%dT%H:%M:%S", &utc);
  if (milissegundos) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(quando - segundo).count();
    n += static_cast<size_t>(std::snprintf(texto + n, sizeof texto - n, ".%03d", static_cast<int>(ms)));
  }
  return std::string(texto, n) + 'Z';
}

std::string hospedeiroComPorta(std::string_view hospedeiro, uint16_t porta) {
  // Any colon counts as IPv6: "::1" and 8080 give "[::1]:8080".
  const bool ipv6 = hospedeiro.find(':') != std::string_view::npos;
  return (ipv6 ? "[" + std::string(hospedeiro) + "]" : std::string(hospedeiro)) + ":" + std::to_string(porta);
}

}  // namespace platform
