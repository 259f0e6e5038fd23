/*
 * Loads the library with dlopen and binds its exported functions to the Gravex object's pointers,
 * so tests call them as a program linking the library would; cronometraLeituras then times
 * repeated reads through that object. The handle is shared by the destructor and descarrega, and
 * is cleared after dlclose so a second unload does nothing.
 */
#include "tests/support/BibliotecaGravex.h"

#include <chrono>

#include <dlfcn.h>

#include <stdexcept>
#include <type_traits>

namespace tests {

Gravex::Gravex(const std::filesystem::path& arquivo) : arquivo_(arquivo) {
  // RTLD_NOW resolves every symbol at load time, so an incomplete library fails here and not in
  // the middle of a test.
  handle_ = dlopen(arquivo.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) throw std::runtime_error(dlerror());
  // The cast takes the pointer's own type through decltype, so one helper fits every signature; a
  // missing export throws with its name.
  auto procura = [this](auto& f, const char* nome) {
    f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(handle_, nome));
    if (!f) throw std::runtime_error(std::string("missing ") + nome);
  };
  procura(alteraModelo_, "_AlteraModeloBalanca");
  procura(alteraModo_, "_AlteraModoOperacao");
  procura(abre_, "_AbrePortaSerial");
  procura(gravex_, "_Gravex");
  procura(fecha_, "_FechaPortaSerial");
  procura(motivo_, "GravexMotivo");
  procura(avisos_, "GravexAvisos");
  // Newer exports: a test of them fails on their absence where it calls them.
  leitura_ = reinterpret_cast<decltype(leitura_)>(dlsym(handle_, "GravexLeitura"));
  tara_ = reinterpret_cast<decltype(tara_)>(dlsym(handle_, "GravexTara"));
  zero_ = reinterpret_cast<decltype(zero_)>(dlsym(handle_, "GravexZero"));
}

Gravex::~Gravex() { descarrega(); }

std::string Gravex::le() const {
  // A null result becomes an empty string, so callers compare text without checking for null.
  const char* peso = gravex_();
  return peso ? peso : "";
}

void Gravex::descarrega() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}

bool cronometraLeituras(const Gravex& gravex, int vezes, const std::string& esperado, std::vector<double>& ms,
                        std::string& lido) {
  using namespace std::chrono;
  // Each time is stored before the check, so the failing read's time is the last entry of ms; with
  // vezes 0 nothing is read and the result is true.
  for (int i = 0; i < vezes; ++i) {
    const auto inicio = steady_clock::now();
    lido = gravex.le();
    ms.push_back(duration<double, std::milli>(steady_clock::now() - inicio).count());
    if (lido != esperado) return false;
  }
  return true;
}

}  // namespace tests
