// What scales of each protocol answer to a request they do not understand
// (junk left in their input, another protocol's request): the emulator's
// error-reply habit sends the first; detection takes any as a sign of the
// family, never as a find.
#pragma once

#include <string_view>
#include <vector>

#include "gravexlib/protocolos/Protocolo.h"

namespace protocolos {

// Empty for a protocol whose scales send by themselves.
const std::vector<std::string_view>& respostasDeErro(const Protocolo& p);

}  // namespace protocolos
