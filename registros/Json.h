// Records as JSON and CSV, one shape for gravex and the service: writers
// only, pure.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "registros/Registro.h"
#include "registros/Verificacao.h"

namespace registros {

// {"id":..,"kind":..,"time":..,"port":..,"scale":..,"gross":"12.340",...,
// "valid":true}: the weights as decimal text; "valid" when `integro` is
// given (a record read back), false for one that is never to be used.
nlohmann::ordered_json jsonDe(const Registro& r, std::optional<bool> integro = std::nullopt);

// {"valid":..,"records":N,"first":..,"last":..,"wrong_key":..,"findings":[
// {"kind":"changed|deleted|inserted|reordered|seal","id":..,"to":..,
// "text":..}]}
nlohmann::ordered_json jsonDe(const Relatorio& r);

// CSV (RFC 4180): the header line, and one line for a record, both ended
// by CRLF.
std::string cabecalhoCsv();
std::string linhaCsv(const Registro& r, bool integro);

}  // namespace registros
