// The event-stream reader on any bytes: the same events and retry whether
// the stream comes whole or in pieces, never more held than its bound, and
// each event's data read as a reading of the service or refused with
// platform::Falha. The first byte picks the bound, the second the pieces'
// size.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/Erros.h"
#include "service/LeitorEventos.h"
#include "service/Leitura.h"

namespace {

bool iguais(const service::EventoSse& a, const service::EventoSse& b) {
  return a.tipo == b.tipo && a.dados == b.dados && a.grandeDemais == b.grandeDemais;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, std::size_t tamanho) {
  if (tamanho < 2) return 0;
  const std::size_t limite = 16 + std::size_t{dados[0]} * 4;
  const std::size_t passo = 1 + dados[1] % 16;
  const std::string_view fluxo(reinterpret_cast<const char*>(dados + 2), tamanho - 2);

  service::LeitorEventos inteiro(limite), pedacos(limite);
  const auto esperados = inteiro.alimenta(fluxo);
  std::vector<service::EventoSse> lidos;
  for (std::size_t i = 0; i < fluxo.size(); i += passo) {
    for (auto& e : pedacos.alimenta(fluxo.substr(i, passo))) lidos.push_back(std::move(e));
    if (pedacos.retidos() > limite) __builtin_trap();
  }
  if (lidos.size() != esperados.size() || inteiro.retry() != pedacos.retry()) __builtin_trap();
  for (std::size_t i = 0; i < lidos.size(); ++i) {
    if (!iguais(lidos[i], esperados[i])) __builtin_trap();
    if (lidos[i].tipo.size() + lidos[i].dados.size() > limite) __builtin_trap();
    try {
      service::leLeitura(lidos[i].dados);
    } catch (const platform::Falha&) {
    }
  }
  return 0;
}
