// What a reading says to a PLC, to the gauges and to the counts by state:
// the weight as a number, the Modbus state bits, and the state's name.
// Pure functions of a reading.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "scale/GravexExtensoes.h"
#include "server/LeituraTomada.h"

namespace server {

// The first signed decimal number of a weight text ("12,5 kg", "-0.250")
// as an integer and its decimals; nothing when there is none or it does not
// fit in 32 bits.
struct Numero {
  int32_t valor = 0;
  uint16_t decimais = 0;
  bool operator==(const Numero&) const = default;
};
std::optional<Numero> numeroDoPeso(std::string_view texto);

// The weight when there is one, the Modbus state bits, and the state's name
// (scale::kNomesDosEstados). From the typed reading when there is one, else from the
// weight text (a library without typed readings: a number is "ok"); a port
// that did not open is "disconnected".
struct Situacao {
  std::optional<Numero> peso;
  uint16_t bits = 0;  // modbus::BitDeEstado
  std::string_view estado;
  bool operator==(const Situacao&) const = default;
};
Situacao situacaoDe(const LeituraTomada& leitura);

}  // namespace server
