#include "server/PalavraDeConfiguracao.h"

#include "platform/LeituraLocal.h"
#include "server/ArquivoDaPalavra.h"

namespace server {

PalavraDeConfiguracao::PalavraDeConfiguracao(std::filesystem::path arquivo)
    : arquivo_(std::move(arquivo)), palavra_(lePalavra(arquivo_).value_or(0)) {}

int32_t PalavraDeConfiguracao::configuracao() const {
  std::lock_guard trava(guarda_);
  return palavra_;
}

NS_IBalanca::CamposConfiguracao PalavraDeConfiguracao::campos() const {
  return NS_IBalanca::desempacotaConfiguracao(configuracao());
}

// The service checks no word: a port field out of range names a port the
// library will not open, and the reading fails there.
std::string PalavraDeConfiguracao::porta() const { return platform::nomeDaPorta(campos().porta); }

void PalavraDeConfiguracao::alteraConfiguracao(int32_t palavra) {
  std::lock_guard trava(guarda_);
  gravaPalavra(arquivo_, palavra);
  palavra_ = palavra;
}

}  // namespace server
