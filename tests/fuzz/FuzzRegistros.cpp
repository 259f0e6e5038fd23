// What the verifier reads from a store: rows of canonical bytes and digests,
// and the seal. The reader keeps one text for each record (what it reads it
// writes back byte for byte), and the verifier names every row it cannot
// take, whatever the rows hold, without ever counting one as authentic that
// it did not write.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "registros/Chave.h"
#include "registros/Registro.h"
#include "registros/Verificacao.h"

namespace {

const registros::Chave& chave() {
  static const registros::Chave c = [] {
    char modelo[] = "/tmp/gravex-fuzz-chave.XXXXXX";
    const char* pasta = ::mkdtemp(modelo);
    if (!pasta) std::abort();
    const auto arquivo = std::filesystem::path(pasta) / "registros.key";
    auto k = registros::Chave::abreOuCria(arquivo);
    std::filesystem::remove_all(pasta);
    return k;
  }();
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  const std::string_view entrada(reinterpret_cast<const char*>(dados), tamanho);
  if (const auto r = registros::leCanonico(entrada)) {
    if (registros::canonico(*r) != entrada) std::abort();
  }
  if (const auto s = registros::leSelo(entrada)) {
    if (registros::canonicoDoSelo(*s) != entrada) std::abort();
  }
  // Rows split at 0x00 bytes: the first is the seal; each of the others a
  // record, with a valid digest when its first byte is odd, so that the
  // chain's checks see authentic rows as well as forged ones.
  std::vector<std::string_view> partes;
  for (std::size_t inicio = 0; inicio <= entrada.size();) {
    const auto fim = std::min(entrada.find('\0', inicio), entrada.size());
    partes.push_back(entrada.substr(inicio, fim - inicio));
    inicio = fim + 1;
  }
  std::vector<std::string> digests;
  for (const auto p : partes) digests.push_back(!p.empty() && (p[0] & 1) ? chave().digere(p) : std::string(32, 'x'));
  registros::Verificador v(chave(), std::pair{partes[0], std::string_view(digests[0])});
  for (std::size_t i = 1; i < partes.size(); ++i) v.acrescenta({static_cast<int64_t>(i), partes[i], digests[i]});
  const auto relatorio = v.conclui();
  if (relatorio.autenticos > relatorio.lidos) std::abort();
  if (relatorio.integro() && relatorio.lidos > 0 && relatorio.autenticos != relatorio.lidos) std::abort();
  return 0;
}
