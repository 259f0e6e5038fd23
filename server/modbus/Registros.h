// The scale as a PLC reads it over Modbus: one unit per port (unit N is
// COMN), six input registers per unit, and what a reading puts in them.
// Pure: the server and the tests share these and nothing else decides a
// register's value.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

namespace server::modbus {

// Register 3, one bit per fact about the reading.
enum BitDeEstado : uint16_t {
  kEstavel = 1 << 0,
  kNegativo = 1 << 1,
  kSobrecarga = 1 << 2,
  kSubcarga = 1 << 3,
  kSemResposta = 1 << 4,  // no answer, or bytes that made no frame
  kDesconectada = 1 << 5,  // the port did not open
};

// The latest reading of one scale, as the readings owner gives it.
struct LeituraModbus {
  int32_t valor = 0;     // the weight in units of 10^-decimais
  uint16_t decimais = 0;
  uint16_t estado = 0;   // BitDeEstado
  uint16_t contador = 0; // one more per reading, wrapping
  std::chrono::steady_clock::time_point instante;  // when it was read
};

// The input registers (function 04), from address 0.
inline constexpr uint16_t kRegistrosDeEntrada = 6;
// The holding registers with --modbus-commands: writing any value to 0
// tares, to 1 zeroes.
inline constexpr uint16_t kRegistroTara = 0;
inline constexpr uint16_t kRegistroZero = 1;
inline constexpr uint16_t kRegistrosDeComando = 2;

// 0-1 the weight as a signed 32-bit integer, high word first; 2 decimals;
// 3 state bits (negative also when the value is); 4 the counter; 5 the age
// in tenths of a second, 65535 past 6553.5 s (and 0 for a clock that went
// back).
std::array<uint16_t, kRegistrosDeEntrada> registrosDe(const LeituraModbus& leitura,
                                                      std::chrono::steady_clock::time_point agora);

}  // namespace server::modbus
