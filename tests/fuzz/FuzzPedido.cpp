// The service's request reader on any bytes: it understands the request or
// answers with a SOAP fault (FalhaSoap); any other exception would escape the
// service's handler. (fuzz_peso checks that such faults read back.)
//
// Input: the first line is the SOAPAction header's value as sent, or "-" for
// a request without one; the rest is the body.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "server/Soap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, std::size_t tamanho) {
  const std::string_view entrada(reinterpret_cast<const char*>(dados), tamanho);
  const std::size_t fimDaLinha = entrada.find('\n');
  if (fimDaLinha == std::string_view::npos) return 0;
  const std::string_view linha = entrada.substr(0, fimDaLinha);
  const std::optional<std::string_view> acao =
      linha == "-" ? std::nullopt : std::optional<std::string_view>(linha);
  const std::string_view corpo = entrada.substr(fimDaLinha + 1);
  try {
    const server::Pedido pedido = server::lePedido(corpo, acao);
    // What the service understood it can name and answer.
    if (server::nomeDa(pedido.operacao).empty()) __builtin_trap();
  } catch (const server::FalhaSoap&) {
  }
  return 0;
}
