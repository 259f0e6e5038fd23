// The SOAP client's answer reader on any bytes: it returns a value of the
// operation's type or fails with one of its own failures, nothing else.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "service/ErrosSoap.h"
#include "service/MensagemSoap.h"
#include "tests/fuzz/Operacoes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, std::size_t tamanho) {
  if (tamanho == 0) return 0;
  // The first byte picks the operation whose answer the rest is read as.
  const service::Operacao& operacao = fuzz::operacaoDoByte(dados[0]);
  const std::string_view corpo(reinterpret_cast<const char*>(dados + 1), tamanho - 1);
  try {
    const service::Valor valor = service::leResposta(corpo, operacao);
    const bool tipoCerto =
        (operacao.resultado == service::Tipo::Nenhum && std::holds_alternative<std::monostate>(valor)) ||
        (operacao.resultado == service::Tipo::Inteiro && std::holds_alternative<int32_t>(valor)) ||
        (operacao.resultado == service::Tipo::Texto && std::holds_alternative<std::string>(valor));
    if (!tipoCerto) __builtin_trap();
  } catch (const platform::Falha&) {
    // ERemotableException (a Fault) and the reader's own messages.
  }
  return 0;
}
