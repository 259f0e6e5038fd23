// Binding a shared library at run time: by file name, looking in a given
// directory (the program's own) first, then through the system's search.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace plataforma {

class Biblioteca {
 public:
  // Binds `nome`, trying `diretorio`/`nome` first and then the standard
  // search; empty when neither can be loaded.
  static std::optional<Biblioteca> vincula(const std::filesystem::path& diretorio,
                                           const std::string& nome);

  Biblioteca(Biblioteca&& outra) noexcept;
  Biblioteca& operator=(Biblioteca&& outra) noexcept;
  Biblioteca(const Biblioteca&) = delete;
  Biblioteca& operator=(const Biblioteca&) = delete;
  ~Biblioteca();

  // The address of an exported function, or null when the library lacks it.
  void* procura(const char* nomeExportado) const;

  // The file actually bound (a full path when the system reports one).
  const std::string& arquivo() const { return arquivo_; }

  // Releases the library; nothing it handed out may be used afterwards.
  void libera();

 private:
  Biblioteca(void* handle, std::string arquivo) : handle_(handle), arquivo_(std::move(arquivo)) {}
  void* handle_ = nullptr;
  std::string arquivo_;
};

// The directory that holds the running program.
std::filesystem::path diretorioDoPrograma();

}  // namespace plataforma
