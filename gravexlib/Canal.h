// The byte path to a scale, apart from what the bytes mean: a serial
// device, a raw TCP socket, an RFC 2217 server. A protocol's reader speaks
// through it and never learns which one it has; every call is bounded by a
// deadline and none blocks past it, and each read is bounded in bytes, so a
// far end that sends faster than it is read holds no reader past its
// deadline and fills no memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gravexlib/Mapeamento.h"

namespace gravexlib {

using Prazo = std::chrono::steady_clock::time_point;

// The most one recolhe takes from the path (before any telnet unescaping):
// far more than any scale sends between two reads.
inline constexpr std::size_t kRecolhaMaxima = 64 * 1024;

// How a wait ended.
enum class Espera { Pronto, Prazo, Perdido };

class Canal {
 public:
  virtual ~Canal() = default;

  // Waits until bytes can be read; Perdido when the path is gone (hang-up,
  // device unplugged, connection closed).
  virtual Espera aguardaBytes(Prazo prazo) = 0;
  // Appends whatever is waiting now to `destino` without waiting, up to
  // kRecolhaMaxima bytes taken from the path; false when the path is gone.
  virtual bool recolhe(std::string& destino) = 0;
  // The last recolhe stopped at kRecolhaMaxima with bytes still waiting:
  // the far end sends faster than it is read (a flood, not a scale).
  virtual bool inundado() const = 0;
  // Sends all of `bytes` before the deadline.
  virtual Espera envia(std::string_view bytes, Prazo prazo) = 0;
  // Drops what came and was not read yet, up to kRecolhaMaxima.
  virtual void descarta() = 0;
  // Sets the line: termios on a serial device, the RFC 2217 options on such
  // a server, nothing on a raw socket. Throws FalhaAbertura when refused.
  virtual void ajustaLinha(const LinhaSerial& linha) = 0;
  // The path for messages: "/dev/ttyUSB0", "tcp://10.0.0.5:4001".
  virtual std::string descricao() const = 0;
};

}  // namespace gravexlib
