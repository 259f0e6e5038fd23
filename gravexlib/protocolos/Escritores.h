// What a scale of each protocol sends: the frame for a weight in a state,
// and its answers to tare and zero. Pure, for the emulator, the tests and the
// figures alike.
#pragma once

#include <string>

#include "gravexlib/protocolos/Protocolo.h"

namespace protocolos {

struct PesoEnviado {
  Decimal peso{1250, 3};
  std::string unidade = "kg";
  Estado estado = Estado::Ok;  // ok, unstable, negative, overload or underload
  std::string texto;           // enq: the text itself
};

// The frame of protocol `c` for `p`. A negative state makes the weight
// negative; a state the protocol cannot say comes out as the nearest it can.
std::string quadroDe(const Configuracao& c, const PesoEnviado& p);

// The answer to a tare ('T') or zero ('Z') command; "" when the protocol
// has no such command.
std::string respostaDe(const Configuracao& c, char comando);

}  // namespace protocolos
