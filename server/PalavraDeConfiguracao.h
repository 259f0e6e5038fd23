// The configuration word the service keeps (LeConfiguracao,
// AlteraConfiguracao, the page) and its state file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "service/Configuracao.h"

namespace server {

class PalavraDeConfiguracao {
 public:
  // Loads the stored word (0 when none is stored yet). Throws
  // platform::Falha when the state file cannot be read.
  explicit PalavraDeConfiguracao(std::filesystem::path arquivo);

  // From any thread.
  int32_t configuracao() const;
  NS_IBalanca::CamposConfiguracao campos() const;
  // The port the word names now ("COM1"...).
  std::string porta() const;

  // On disk first: a word that could not be stored is not taken either.
  // Throws platform::Falha, or what the state file raises.
  void alteraConfiguracao(int32_t palavra);

  const std::filesystem::path& arquivo() const { return arquivo_; }

 private:
  const std::filesystem::path arquivo_;
  mutable std::mutex guarda_;
  int32_t palavra_ = 0;
};

}  // namespace server
