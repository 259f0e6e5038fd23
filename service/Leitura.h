// One reading of a scale as every program writes and reads it in JSON:
// `gravex read --json`, `gravex watch --url`, the service's /api/leitura,
// its event stream and its MQTT messages. English keys, every key always
// present, null where a field does not apply:
//
//   {"seq":42,"weight":"  12,5 kg","port":"COM3","model":4,"mode":1,"url":null,
//    "time":"2024-05-01T12:00:00.250Z","outcome":"weight","error":null,
//    "value":null,"decimals":null,"unit":null,"stable":null,"state":null,"raw":null}
//
// The last six are the typed reading, null until a scale protocol gives
// them: the weight as a number with its decimal places and unit, whether
// the scale calls it stable, the scale's state (ok, unstable, negative,
// overload, underload, no-answer, garbled, disconnected) and the frame as
// it came, in hexadecimal.
//
// A scale the mapping names adds, after these, "name" and "place" (each
// only when it has one, never null): the JSON of a scale without them is
// as it always was.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct GravexLeituraTipada;

namespace service {

struct Leitura {
  std::optional<uint64_t> seq;          // the service's count of its readings
  std::optional<std::string> peso;      // "weight", UTF-8; null when there is none
  std::optional<std::string> porta;     // "port": "COM1"...
  std::optional<int32_t> modelo, modo;  // "model", "mode"
  std::optional<std::string> url;       // the service read, password hidden
  std::optional<std::string> instante;  // "time": UTC, ISO 8601 to the millisecond
  std::optional<std::string> desfecho;  // "outcome": weight, empty, port_not_opened, failed
  std::optional<std::string> erro;      // "error": why there is no weight
  std::optional<double> valor;          // "value"
  std::optional<int> casas;             // "decimals"
  std::optional<std::string> unidade;   // "unit"
  std::optional<bool> estavel;          // "stable"
  std::optional<std::string> estado;    // "state"
  std::optional<std::string> bruto;     // "raw", hexadecimal
  std::optional<std::string> nome;      // "name": what people call the scale; absent for none
  std::optional<std::string> lugar;     // "place": where it stands; absent for none
};

void to_json(nlohmann::ordered_json& json, const Leitura& leitura);
void from_json(const nlohmann::json& json, Leitura& leitura);

// One object on one line, keys in the order above.
std::string textoDaLeitura(const Leitura& leitura);
// Throws platform::Falha for text that is not a reading (an object with a
// weight or an error, each key of its type or null).
Leitura leLeitura(std::string_view texto);

// The typed fields from what the scale's protocol told: the state always;
// value, decimals and unit only when the scale showed a weight (never for
// overload, underload or no frame); stable when the protocol says; the
// frame's bytes in hexadecimal.
void preencheTipada(Leitura& leitura, const GravexLeituraTipada& tipada);


}  // namespace service
