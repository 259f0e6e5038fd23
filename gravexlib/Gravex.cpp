// The five exported functions of libGravex.so over one kept state: the model,
// the mode, one open port and the text of the last reading; and two exports
// of our own that tell the `gravex` command why a port did not open or a
// reading came back empty, and what is wrong in the port mapping file.
#include "scale/Gravex.h"

#include <dlfcn.h>

#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "gravexlib/Backend.h"
#include "gravexlib/BackendMapeado.h"
#include "scale/GravexExtensoes.h"
#include "platform/Traducao.h"

namespace {

// Destroyed when the library is unloaded or the program ends, which closes a
// port still open and gives the device its settings back.
struct Estado {
  std::mutex guarda;
  gravexlib::Ajustes ajustes;
  std::unique_ptr<gravexlib::Backend> backend = std::make_unique<gravexlib::BackendMapeado>();
  std::unique_ptr<gravexlib::Porta> porta;
  std::string peso;     // owned by the library until the next reading
  std::string nome;     // the port name of the last opening
  std::string motivo;   // why the last opening failed or the last reading was empty
  std::string avisos;   // the mapping file's warnings, as last asked for

  // Our reasons come in the user's language from the catalogs beside the
  // library, whichever program loaded it.
  Estado() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&_Gravex), &info) != 0 && info.dli_fname)
      platform::vinculaTraducoes(std::filesystem::path(info.dli_fname).parent_path());
  }
};

Estado& estado() {
  static Estado e;
  return e;
}

}  // namespace

#define GRAVEX_EXPORTA __attribute__((visibility("default")))

extern "C" {

GRAVEX_EXPORTA void _AlteraModeloBalanca(int32_t modelo) {
  auto& e = estado();
  std::lock_guard trava(e.guarda);
  e.ajustes.modelo = modelo;
}

GRAVEX_EXPORTA void _AlteraModoOperacao(int32_t modo) {
  auto& e = estado();
  std::lock_guard trava(e.guarda);
  e.ajustes.modo = modo;
}

GRAVEX_EXPORTA int32_t _AbrePortaSerial(const char* porta) {
  auto& e = estado();
  std::lock_guard trava(e.guarda);
  e.porta.reset();  // a second open replaces the first, which lets go of its device first
  e.motivo.clear();
  e.nome = porta ? porta : "";
  // No failure may cross into the calling program: it learns only 0.
  try {
    e.porta = e.backend->abre(porta ? porta : "");
  } catch (const std::exception& falha) {
    e.motivo = falha.what();
  } catch (...) {
    e.motivo = _("the port cannot be opened");
  }
  return e.porta ? 1 : 0;
}

GRAVEX_EXPORTA const char* _Gravex() {
  auto& e = estado();
  std::lock_guard trava(e.guarda);
  e.motivo.clear();
  try {
    if (!e.porta) {
      e.peso.clear();
      e.motivo = _("no port is open");
    } else {
      e.peso = e.porta->le(e.ajustes);
      if (e.peso.empty()) e.motivo = e.porta->porQueVazio(e.nome);
      if (e.peso.empty() && e.motivo.empty()) e.motivo = platform::formata(_("the scale on %s gave an empty weight"), e.nome);
    }
  } catch (const std::exception& falha) {
    e.peso.clear();
    e.motivo = falha.what();
  } catch (...) {
    e.peso.clear();
    e.motivo = _("the reading failed");
  }
  return e.peso.c_str();
}

GRAVEX_EXPORTA void _FechaPortaSerial() {
  auto& e = estado();
  std::lock_guard trava(e.guarda);
  e.porta.reset();
}

GRAVEX_EXPORTA const char* GravexMotivo() {
  auto& e = estado();
  std::lock_guard trava(e.guarda);
  return e.motivo.c_str();
}

GRAVEX_EXPORTA const char* GravexAvisos() {
  auto& e = estado();
  std::lock_guard trava(e.guarda);
  try {
    e.avisos = gravexlib::avisosDoMapeamento();
  } catch (...) {
    e.avisos.clear();
  }
  return e.avisos.c_str();
}

}
