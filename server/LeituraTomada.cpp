/*
 * Turns a reading's outcome into its fixed text label; any value not listed gets "failed".
 */
#include "server/LeituraTomada.h"

namespace server {

std::string_view nomeDo(ResultadoLeitura resultado) {
  switch (resultado) {
    case ResultadoLeitura::Peso: return "weight";
    case ResultadoLeitura::Vazio: return "empty";
    case ResultadoLeitura::PortaFechada: return "port_not_opened";
    case ResultadoLeitura::Falhou: return "failed";
  }
  // Only a value outside the four enumerators, such as one cast from an integer, reaches here.
  return "failed";
}

}  // namespace server
