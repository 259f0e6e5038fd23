// The telnet reader of RFC 2217 on any bytes from a server: the same data
// and commands however the stream is cut, and data that never holds more
// than the bytes that came.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "gravexlib/Telnet.h"

using gravexlib::telnet::Comando;
using gravexlib::telnet::LeitorTelnet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, std::size_t tamanho) {
  if (tamanho == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(dados) + 1, tamanho - 1);
  std::string inteiro, cortado;
  std::vector<Comando> comandosInteiro, comandosCortado;
  LeitorTelnet a, b;
  a.recebe(bytes, inteiro, comandosInteiro);
  const std::size_t corte = bytes.empty() ? 0 : dados[0] % (bytes.size() + 1);
  b.recebe(bytes.substr(0, corte), cortado, comandosCortado);
  b.recebe(bytes.substr(corte), cortado, comandosCortado);
  if (inteiro != cortado || comandosInteiro.size() != comandosCortado.size()) std::abort();
  for (std::size_t i = 0; i < comandosInteiro.size(); ++i)
    if (comandosInteiro[i].verbo != comandosCortado[i].verbo || comandosInteiro[i].dados != comandosCortado[i].dados)
      std::abort();
  if (inteiro.size() > bytes.size()) std::abort();
  return 0;
}
