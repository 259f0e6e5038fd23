// The five exported functions of libGravex.so over one kept state: the model,
// the mode, one open port and the text of the last reading.
#include "Gravex.h"

#include <memory>
#include <mutex>
#include <string>

#include "Backend.h"
#include "Simulada.h"

namespace {

struct Estado {
  std::mutex guarda;
  gravexlib::Ajustes ajustes;
  std::unique_ptr<gravexlib::Backend> backend = std::make_unique<gravexlib::BackendSimulado>();
  std::unique_ptr<gravexlib::Porta> porta;
  std::string peso;  // owned by the library until the next reading
};

Estado& estado() {
  static Estado e;
  return e;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void _AlteraModeloBalanca(int32_t modelo) {
  auto& e = estado();
  std::lock_guard trava(e.guarda);
  e.ajustes.modelo = modelo;
}

__attribute__((visibility("default"))) void _AlteraModoOperacao(int32_t modo) {
  auto& e = estado();
  std::lock_guard trava(e.guarda);
  e.ajustes.modo = modo;
}

__attribute__((visibility("default"))) int32_t _AbrePortaSerial(const char* porta) {
  auto& e = estado();
  std::lock_guard trava(e.guarda);
  e.porta.reset();  // a second open replaces the first
  e.porta = e.backend->abre(porta ? porta : "", e.ajustes);
  return e.porta ? 1 : 0;
}

__attribute__((visibility("default"))) const char* _Gravex() {
  auto& e = estado();
  std::lock_guard trava(e.guarda);
  e.peso = e.porta ? e.porta->le(e.ajustes) : std::string();
  return e.peso.c_str();
}

__attribute__((visibility("default"))) void _FechaPortaSerial() {
  auto& e = estado();
  std::lock_guard trava(e.guarda);
  e.porta.reset();
}

}
