/*
 * Picks the mapping file an edit goes to and writes one port's line into it through
 * gravaMapeamento, building the line inside its callback from the file's text as read at writing
 * time.
 */
#include "gravexlib/portas/ArquivoDaEdicao.h"

#include <algorithm>
#include <cstdlib>

#include "gravexlib/Mapeamento.h"
#include "gravexlib/portas/EdicaoMapeamento.h"

namespace portas {

std::filesystem::path arquivoDaEdicao(bool sistema) {
  if (sistema) return gravexlib::kMapeamentoDoSistema;
  if (const char* conf = std::getenv("GRAVEX_CONF"); conf && *conf) return conf;
  return gravexlib::arquivoDoUsuario();
}

std::string gravaLinhaDaPorta(const std::filesystem::path& arquivo, const std::string& porta,
                              const std::vector<std::string>& palavras, LinhaGravada& feita) {
  feita = {};
  // Words that are all name=/place= edit the mapped line in place; any other word, such as a
  // device, builds a whole new line that keeps the earlier names through palavrasComNomes.
  const bool soNomes = !palavras.empty() && std::all_of(palavras.begin(), palavras.end(), palavraDeTexto);
  return gravaMapeamento(arquivo, [&](const std::string& antes) -> std::optional<std::string> {
    // No words leave feita.linha empty, which editaMapeamento reads as taking the port out.
    if (!palavras.empty()) {
      const auto mapa = gravexlib::interpretaMapeamento(antes, arquivo.string());
      feita.linha = soNomes ? linhaNomeada(mapa, porta, palavras, feita.recusa)
                            : linhaDeMapeamento(porta, palavrasComNomes(mapa, porta, palavras), feita.recusa);
      // A refused line leaves feita.recusa set, and returning nullopt makes gravaMapeamento write
      // nothing and return "".
      if (!feita.linha) return std::nullopt;
    }
    std::string depois = editaMapeamento(antes, porta, feita.linha, feita.mudou);
    if (!feita.mudou) return std::nullopt;  // nothing to write: the file is not even touched
    return depois;
  });
}

}  // namespace portas
