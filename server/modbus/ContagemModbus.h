// What the Modbus server has done so far, for /metrics: plain counters any
// thread may read while the server's own thread adds to them.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "server/Recepcao.h"

namespace server::modbus {

inline constexpr MotivoDeRecusa kRecusas[] = {MotivoDeRecusa::ForaDoAllow, MotivoDeRecusa::Conexoes, MotivoDeRecusa::ConexoesPorCliente,
                                      MotivoDeRecusa::Parando};

// The exception codes the server answers with: illegal function, data
// address, data value, server failure, gateway path unavailable.
inline constexpr uint8_t kCodigosDeExcecao[] = {1, 2, 3, 4, 10};

struct ContagemModbus {
  std::atomic<uint64_t> pedidos{0};     // requests answered, exceptions included
  std::atomic<uint64_t> excecoes{0};    // answered with an exception
  std::array<std::atomic<uint64_t>, 16> porCodigo{};  // the same, by exception code
  std::atomic<uint64_t> recusadas{0};   // connections closed at once by a cap or --allow
  std::array<std::atomic<uint64_t>, std::size(kRecusas)> porRecusa{};  // the same, by MotivoDeRecusa
  std::atomic<uint64_t> expiradas{0};   // connections closed by a deadline
  std::atomic<uint64_t> comandosFeitos{0};  // tares and zeroes the scale took
  std::atomic<uint64_t> comandosFalhos{0};  // and those it did not
  std::atomic<size_t> abertas{0};
};

}  // namespace server::modbus
