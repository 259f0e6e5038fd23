// enq's frame reader on any bytes, against a plain statement of its rule: a
// frame is STX, then text up to ETX with no STX, no control byte and a
// length the model allows.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gravexlib/protocolos/Protocolo.h"

namespace {

bool controle(uint8_t b) { return b < 0x20 || b == 0x7F; }

constexpr uint8_t kSTX = 0x02, kETX = 0x03;

std::vector<std::string> quadrosEsperados(int modelo, const uint8_t* dados, std::size_t tamanho) {
  const std::size_t maximo = modelo >= 3 && modelo <= 6 ? 96 : 32;
  std::vector<std::string> quadros;
  for (std::size_t i = 0; i < tamanho; ++i) {
    if (dados[i] != kSTX) continue;
    std::size_t j = i + 1;
    while (j < tamanho && dados[j] != kSTX && dados[j] != kETX && !controle(dados[j])) ++j;
    const std::size_t comprimento = j - i - 1;
    if (j < tamanho && dados[j] == kETX && comprimento >= 1 && comprimento <= maximo)
      quadros.emplace_back(reinterpret_cast<const char*>(dados + i + 1), comprimento);
  }
  return quadros;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, std::size_t tamanho) {
  if (tamanho == 0) return 0;
  // The first byte picks the model: the seven codes and some outside the table.
  const int modelo = static_cast<int8_t>(dados[0]) % 10;
  protocolos::Analisador leitor(*protocolos::protocoloPorNome("enq"), {}, modelo);
  std::vector<std::string> lidos;
  for (std::size_t i = 1; i < tamanho; ++i) {
    leitor.recebe(std::string_view(reinterpret_cast<const char*>(dados + i), 1));
    for (auto& l : leitor.tomaLeituras()) lidos.push_back(*l.textoComoVeio);
  }
  if (lidos != quadrosEsperados(modelo, dados + 1, tamanho - 1)) __builtin_trap();
  return 0;
}
