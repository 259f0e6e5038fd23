// The serial frame reader on any bytes, against a plain statement of its
// rule: a frame is a start byte, then text up to the end byte with no start
// byte, no control byte and a length the model allows.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gravexlib/Enquadramento.h"

namespace {

bool controle(uint8_t b) { return b < 0x20 || b == 0x7F; }

std::vector<std::string> quadrosEsperados(const gravexlib::Enquadramento& regra, const uint8_t* dados,
                                          std::size_t tamanho) {
  std::vector<std::string> quadros;
  for (std::size_t i = 0; i < tamanho; ++i) {
    if (dados[i] != regra.inicio) continue;
    std::size_t j = i + 1;
    while (j < tamanho && dados[j] != regra.inicio && dados[j] != regra.fim && !controle(dados[j])) ++j;
    const std::size_t comprimento = j - i - 1;
    if (j < tamanho && dados[j] == regra.fim && comprimento >= regra.minimo && comprimento <= regra.maximo)
      quadros.emplace_back(reinterpret_cast<const char*>(dados + i + 1), comprimento);
  }
  return quadros;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, std::size_t tamanho) {
  if (tamanho == 0) return 0;
  // The first byte picks the model: the seven codes and some outside the table.
  const int modelo = static_cast<int8_t>(dados[0]) % 10;
  const gravexlib::Enquadramento& regra = gravexlib::enquadramentoDoModelo(modelo);
  gravexlib::LeitorDeQuadros leitor(regra);
  std::vector<std::string> lidos;
  for (std::size_t i = 1; i < tamanho; ++i)
    if (auto quadro = leitor.recebe(dados[i])) lidos.push_back(std::move(*quadro));
  if (lidos != quadrosEsperados(regra, dados + 1, tamanho - 1)) __builtin_trap();
  return 0;
}
