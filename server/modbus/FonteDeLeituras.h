// What the Modbus server asks of the service: the latest reading of a port
// and, with --modbus-commands, tare and zero. The readings owner answers;
// the server never reads a scale itself, so a Modbus client never waits on
// one and never holds a reading thread.
#pragma once

#include <functional>
#include <optional>

#include "scale/ComandoDeBalanca.h"
#include "server/modbus/Registros.h"

namespace server::modbus {

// Tare and zero, as every layer names them.
using Comando = scale::ComandoDeBalanca;

class FonteDeLeituras {
 public:
  virtual ~FonteDeLeituras() = default;
  // The latest reading of COM<porta>; nothing when the service does not
  // serve that port. Quick and safe from any thread.
  virtual std::optional<LeituraModbus> ultima(int porta) const = 0;
  // Whether the protocol of COM<porta> has the command.
  virtual bool temComando(int porta, Comando comando) const = 0;
  // Sends the command to the scale on a thread of the owner's; `feito` is
  // called once, from any thread, with whether the scale took it.
  virtual void executa(int porta, Comando comando, std::function<void(bool)> feito) = 0;
};

}  // namespace server::modbus
