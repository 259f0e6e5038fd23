// The configuration word of the remote scale service: port index, model code
// and mode code in one signed 32-bit integer (port × 16 + model × 2 + mode).
// Neither direction checks or corrects anything: a list with no selection
// (-1) packs as -1 in its place, and a negative word unpacks to a negative
// port, which the lists then show as no selection.
#pragma once

#include <cstdint>

namespace NS_IBalanca {

struct CamposConfiguracao {
  int32_t porta;   // 0 = "COM1" ... 7 = "COM8"
  int32_t modelo;  // model code
  int32_t modo;    // mode code
};

// Plain integer arithmetic; wraps instead of overflowing for fields no list
// can hold, as the word is 32 bits wide whatever goes in.
constexpr int32_t empacotaConfiguracao(int32_t porta, int32_t modelo, int32_t modo) {
  return static_cast<int32_t>(static_cast<uint32_t>(porta) * 16u + static_cast<uint32_t>(modelo) * 2u +
                              static_cast<uint32_t>(modo));
}

constexpr CamposConfiguracao desempacotaConfiguracao(int32_t palavra) {
  return {palavra >> 4,  // arithmetic shift: the sign stays, nothing is masked
          (palavra >> 1) & 7, palavra & 1};
}

}  // namespace NS_IBalanca
