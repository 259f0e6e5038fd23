/*
 * Parses the data of one live-stream event into a LeituraAoVivo, and refuses anything that is
 * neither a weight nor a failure reason.
 */
#include "service/LeituraAoVivo.h"

#include <nlohmann/json.hpp>

#include "platform/Erros.h"
#include "platform/Traducao.h"
#include "service/ErrosSoap.h"

namespace service {

LeituraAoVivo leLeituraAoVivo(std::string_view dados) {
  // With exceptions off, malformed text gives a discarded value, which the is_object check then
  // rejects.
  const auto json = nlohmann::json::parse(dados, nullptr, false);
  const auto falha = [&] { return platform::Falha(_("Not a reading of the service: ") + Eco(dados)); };
  if (!json.is_object()) throw falha();
  LeituraAoVivo leitura;
  const auto peso = json.find("peso");
  const auto motivo = json.find("falha");
  // A string peso wins when falha is also present. Later on, instante and n stay 0 when absent or
  // of another type; a negative n is not unsigned.
  if (peso != json.end() && peso->is_string())
    leitura.peso = peso->get<std::string>();
  else if (motivo != json.end() && motivo->is_string())
    leitura.falha = motivo->get<std::string>();
  else
    throw falha();
  if (const auto i = json.find("instante"); i != json.end() && i->is_number_integer()) leitura.instante = i->get<int64_t>();
  if (const auto n = json.find("n"); n != json.end() && n->is_number_unsigned()) leitura.n = n->get<uint64_t>();
  return leitura;
}

}  // namespace service
