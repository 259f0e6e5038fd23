// The port-mapping parser on any file: every line is taken or warned about,
// and every port it maps resolves to a device or the simulated scale.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gravexlib/Mapeamento.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, std::size_t tamanho) {
  const std::string texto(reinterpret_cast<const char*>(dados), tamanho);
  const gravexlib::Mapeamento mapa = gravexlib::interpretaMapeamento(texto, "Gravex.conf");
  for (const auto& aviso : mapa.avisos)
    if (aviso.rfind("Gravex.conf:", 0) != 0) __builtin_trap();  // each warning names its file
  for (const auto& [nome, destino] : mapa.portas) {
    const auto resolvido = gravexlib::resolve(mapa, nome);
    if (!resolvido || resolvido->simulada != destino.simulada) __builtin_trap();
    if (!destino.simulada && destino.dispositivo.empty()) __builtin_trap();
  }
  (void)gravexlib::resolve(mapa, texto.substr(0, 64));
  return 0;
}
