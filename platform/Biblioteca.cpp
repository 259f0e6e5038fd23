/*
 * Loads a shared library with dlopen and owns its handle. It tries `diretorio`/`nome` first, then
 * the bare name through the loader's search, both with RTLD_NOW | RTLD_LOCAL, so unresolved
 * symbols fail at load and the library's symbols are not offered to later loads. It records the
 * file the loader reports. Moves hand the handle over and leave the source null, so only one
 * object ever calls dlclose on it.
 */
#include "platform/Biblioteca.h"

#include <dlfcn.h>
#include <link.h>

#include <utility>

namespace platform {

namespace {

// The link map's l_name is the path the loader actually opened; if dlinfo fails or the name is
// empty, the name that was asked for is kept.
std::string arquivoCarregado(void* handle, const std::string& nome) {
  link_map* mapa = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &mapa) == 0 && mapa && mapa->l_name && *mapa->l_name)
    return mapa->l_name;
  return nome;
}

}  // namespace

std::optional<Biblioteca> Biblioteca::vincula(const std::filesystem::path& diretorio,
                                              const std::string& nome) {
  void* handle = nullptr;
  // An empty directory, as diretorioDoPrograma returns on failure, skips the local try entirely.
  if (!diretorio.empty()) {
    const auto local = diretorio / nome;
    handle = dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!handle) handle = dlopen(nome.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::nullopt;
  return Biblioteca(handle, arquivoCarregado(handle, nome));
}

Biblioteca::Biblioteca(Biblioteca&& outra) noexcept
    : handle_(std::exchange(outra.handle_, nullptr)), arquivo_(std::move(outra.arquivo_)) {}

Biblioteca& Biblioteca::operator=(Biblioteca&& outra) noexcept {
  if (this != &outra) {
    // The handle held so far is closed before the other's is taken, so it is not leaked.
    libera();
    handle_ = std::exchange(outra.handle_, nullptr);
    arquivo_ = std::move(outra.arquivo_);
  }
  return *this;
}

Biblioteca::~Biblioteca() { libera(); }

void* Biblioteca::procura(const char* nomeExportado) const {
  return handle_ ? dlsym(handle_, nomeExportado) : nullptr;
}

void Biblioteca::libera() {
  // The handle is nulled before dlclose, so a second libera or the destructor does nothing.
  if (handle_) dlclose(std::exchange(handle_, nullptr));
}

std::filesystem::path diretorioDoPrograma() {
  std::error_code erro;
  // On failure the result is an empty path, which vincula reads as no local directory.
  const auto programa = std::filesystem::read_symlink("/proc/self/exe", erro);
  return erro ? std::filesystem::path() : programa.parent_path();
}

}  // namespace platform
