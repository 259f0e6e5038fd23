// One reading of a scale as the service took it: what the routes, the
// publisher and Modbus are handed, and how it ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "scale/GravexExtensoes.h"

namespace server {

// How a reading of the scale ended.
enum class ResultadoLeitura { Peso, Vazio, PortaFechada, Falhou };
inline constexpr ResultadoLeitura kResultadosLeitura[] = {ResultadoLeitura::Peso, ResultadoLeitura::Vazio,
                                                          ResultadoLeitura::PortaFechada, ResultadoLeitura::Falhou};
// "weight", "empty", "port_not_opened", "failed": the reading's "outcome"
// in JSON, and its label in the counts.
std::string_view nomeDo(ResultadoLeitura resultado);

// One reading of a scale as it ended.
struct LeituraTomada {
  ResultadoLeitura resultado = ResultadoLeitura::Falhou;
  std::string peso;   // the weight text, 8-bit as the library gave it
  std::string porta;  // "COM1"...
  std::string nome, lugar;  // the scale's name and place in the mapping; "" for none
  int32_t modelo = 0, modo = 0;
  std::string erro;    // why it failed, as the SOAP fault says it
  std::string motivo;  // the library's reason when there is no weight
  std::chrono::system_clock::time_point quando;
  std::chrono::steady_clock::time_point fim;  // when it ended, as Leituras took it
  std::chrono::duration<double> duracao{};
  // The scale's count of the readings it hands out numbered (as JSON, to
  // watchers and /api/leitura; every reading of a scale of --scales); 0 for
  // readings that only answer SOAP.
  uint64_t seq = 0;
  // What the scale's protocol told, when the library tells it.
  std::optional<GravexLeituraTipada> tipada;

  // The path to the scale was there: the port opened, and the device did
  // not go away during the reading (a pty that hung up, a server that
  // dropped the connection: the protocol's state says so).
  bool conectada() const {
    return resultado != ResultadoLeitura::PortaFechada && !(tipada && tipada->estado == GRAVEX_ESTADO_DESCONECTADA);
  }
};

}  // namespace server
