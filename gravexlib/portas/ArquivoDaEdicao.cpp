#include "gravexlib/portas/ArquivoDaEdicao.h"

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
                              const std::optional<std::string>& linha, bool& mudou) {
  mudou = false;
  return gravaMapeamento(arquivo, [&](const std::string& antes) -> std::optional<std::string> {
    std::string depois = editaMapeamento(antes, porta, linha, mudou);
    if (!mudou) return std::nullopt;  // nothing to write: the file is not even touched
    return depois;
  });
}

}  // namespace portas
