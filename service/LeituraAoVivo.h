// One reading of gravex-service's live stream (GET /events), as the service
// writes it in an event's data: {"peso":"...","instante":MS,"n":SEQ} or
// {"falha":"reason","instante":MS,"n":SEQ}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace service {

struct LeituraAoVivo {
  std::optional<std::string> peso;  // the weight text (UTF-8); none when the reading failed
  std::string falha;                // why it failed
  int64_t instante = 0;             // the service's clock, milliseconds since 1970
  uint64_t n = 0;                   // the service's count of its readings
};

// Throws platform::Falha for data that is not a reading.
LeituraAoVivo leLeituraAoVivo(std::string_view dados);

}  // namespace service
