/*
 * Packs one reading into the six input registers a PLC reads, measuring its age against the
 * caller's clock.
 */
#include "server/modbus/Registros.h"

#include <algorithm>

namespace server::modbus {

std::array<uint16_t, kRegistrosDeEntrada> registrosDe(const LeituraModbus& leitura,
                                                      std::chrono::steady_clock::time_point agora) {
  // Two's-complement bits: -250 becomes 0xFFFFFF06, sent as 0xFFFF then 0xFF06.
  const auto bits = static_cast<uint32_t>(leitura.valor);
  // Truncated to whole tenths: 1.27 s gives 12.
  const auto decimos = std::chrono::duration_cast<std::chrono::duration<int64_t, std::deci>>(agora - leitura.instante).count();
  const uint16_t estado = leitura.estado | (leitura.valor < 0 ? kNegativo : 0);
  return {static_cast<uint16_t>(bits >> 16),
          static_cast<uint16_t>(bits & 0xFFFF),
          leitura.decimais,
          estado,
          leitura.contador,
          static_cast<uint16_t>(std::clamp<int64_t>(decimos, 0, 0xFFFF))};
}

}  // namespace server::modbus
