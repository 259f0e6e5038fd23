// The verification run's JSON reader on any bytes: a run or EnsaioIlegivel,
// never a crash; and a run it takes is written back to a JSON it takes again,
// the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "verificacao/ArquivoDoEnsaio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, std::size_t tamanho) {
  const std::string texto(reinterpret_cast<const char*>(dados), tamanho);
  try {
    const verificacao::Ensaio ensaio = verificacao::ensaioDoTexto(texto);
    const std::string escrito = verificacao::textoDoEnsaio(ensaio);
    if (verificacao::textoDoEnsaio(verificacao::ensaioDoTexto(escrito)) != escrito) __builtin_trap();
  } catch (const verificacao::EnsaioIlegivel&) {
  }
  return 0;
}
