// A stable weight from a Local scale: what gravex read --stable and gravex
// verify both take.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/LeituraLocal.h"
#include "scale/GravexExtensoes.h"

namespace cli {

// One reading: the weight, or why there is none.
struct UmaLeitura {
  std::string peso;
  std::string falha;                          // empty when a weight came
  std::optional<GravexLeituraTipada> tipada;  // what the protocol told, Local only
};

// --stable and what goes with it.
struct Estavel {
  bool pedida = false;
  double dentro = 0;       // in the weight's unit
  int64_t porMs = 1000;    // where the protocol cannot tell stable
  int64_t timeoutMs = 10000;
};

// The port opened once and read until the scale says stable, or, where it
// cannot tell, until readings stay within `dentro` for `porMs`; each reading
// asked after the last, so none is older than the call. `aoLer` sees every
// weight read on the way, stable or not.
UmaLeitura leEstavel(const Estavel& e, platform::BalancaLocal& balanca, const std::string& porta, int32_t modelo,
                     int32_t modo,
                     const std::function<void(const std::string&, const std::optional<GravexLeituraTipada>&)>& aoLer = {});

}  // namespace cli
