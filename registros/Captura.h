// A weighing from a scale's typed reading: the weights as exact decimal
// text, the stable mark and the frame, as the protocol told them. Pure.
#pragma once

#include <string>

#include "registros/Registro.h"
#include "scale/GravexExtensoes.h"

namespace registros {

// Why `t` cannot be recorded as a weighing (a translated sentence), empty
// when it can: a weight the scale sent, valid, and marked stable by the
// scale itself.
std::string porqueNaoPesa(const GravexLeituraTipada& t);

// The weighing `t` tells: net, and gross and tare where the scale told
// them; port, user and reference are the caller's.
Registro pesagemDe(const GravexLeituraTipada& t);

}  // namespace registros
