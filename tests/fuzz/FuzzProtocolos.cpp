// Every protocol's frame reader on any bytes, picked by the first byte: it
// never crashes, keeps its memory bounded, and reads the same whether the
// bytes come at once or one at a time (a reader is a pure function of the
// bytes, not of how the line cut them).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gravexlib/Mapeamento.h"
#include "gravexlib/protocolos/Protocolo.h"

namespace {

const char* const kLinhas[] = {
    "protocol=enq",       "protocol=enq5",    "protocol=enq-priced",
    "protocol=continuous", "protocol=w-request", "protocol=command",
    "protocol=line decimals=2", "protocol=frame start=02 end=0D field=2-7 decimals=3",
    "protocol=command confirm=2", "protocol=lf-status",
};

std::vector<std::string> leituras(protocolos::Analisador& a) {
  std::vector<std::string> v;
  for (const auto& l : a.tomaLeituras())
    v.push_back(std::string(protocolos::nomeDoEstado(l.estado)) + "|" + protocolos::textoDoPeso(l));
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, std::size_t tamanho) {
  if (tamanho == 0) return 0;
  static const auto configuracoes = [] {
    std::vector<protocolos::Configuracao> v;
    for (const char* linha : kLinhas)
      v.push_back(gravexlib::interpretaMapeamento(std::string("X=/dev/x ") + linha + "\n", "").portas.at("X").protocolo);
    return v;
  }();
  const auto& c = configuracoes[dados[0] % configuracoes.size()];
  const protocolos::Protocolo& p = *c.protocolo;
  const std::string_view bytes(reinterpret_cast<const char*>(dados + 1), tamanho - 1);

  protocolos::Analisador inteiro(p, c, dados[0] % 8);
  inteiro.recebe(bytes);
  const auto deUmaVez = leituras(inteiro);

  protocolos::Analisador aos(p, c, dados[0] % 8);
  std::vector<std::string> umAUm;
  for (char b : bytes) {
    aos.recebe(std::string_view(&b, 1));
    for (auto& l : leituras(aos)) umAUm.push_back(std::move(l));
  }
  if (deUmaVez != umAUm) __builtin_trap();
  if (inteiro.contagem().semQuadro != aos.contagem().semQuadro) __builtin_trap();
  return 0;
}
