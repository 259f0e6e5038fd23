// The simulated scale: ports "COM1" to "COM8" always answer, with a load that
// settles after it is put on the platter and then moves a little.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "gravexlib/Backend.h"

namespace gravexlib {

// The port index 0 to 7 of "COM1" to "COM8"; none for any other name.
std::optional<int> indiceSimulado(const std::string& nome);

// A simulated port with the load of port index `indice`.
std::unique_ptr<Porta> abrePortaSimulada(int indice);

// The reading of the simulated scale on port index `porta` for `modelo` at
// the moment `agora`: a valid weight in kg with three decimals, stable once
// it has settled; its text (bruto, and the text shown) short for models 0 to
// 2, a longer line for 3 to 6.
protocolos::Leitura leituraSimulada(int porta, int modelo, std::chrono::system_clock::time_point agora);

// The weight text of that reading.
std::string pesoSimulado(int porta, int modelo, std::chrono::system_clock::time_point agora);

}  // namespace gravexlib
