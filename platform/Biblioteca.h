// Binding a shared library at run time: by file name, looking in a given
// directory (the program's own) first, then through the system's search.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Erros.h"
#include "platform/Traducao.h"

namespace platform {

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

// What a library call raised that is not a std::exception.
inline constexpr const char* kFalhaDesconhecidaNaBiblioteca = N_("Unknown failure in the scale library");

// Runs one call into a library and turns whatever it raises into our own
// Falha. The raised object's type, its what() text and its destructor may
// all live in that library's code: it must be caught, read and destroyed
// here, while the library is loaded, never after the library is released.
template <class Chamada>
auto chamaBiblioteca(Chamada&& chamada) -> decltype(chamada()) {
  std::string mensagem;
  try {
    return chamada();
  } catch (const std::exception& falha) {
    const char* texto = falha.what();
    mensagem = texto ? texto : "";
  } catch (...) {
  }
  if (mensagem.empty()) mensagem = _(kFalhaDesconhecidaNaBiblioteca);
  // The library's object is gone by now; only our copy of its text travels.
  throw Falha(mensagem);
}

// The directory that holds the running program.
std::filesystem::path diretorioDoPrograma();

}  // namespace platform
