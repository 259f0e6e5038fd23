// The exports of libGravex.so: the scale library's five functions and our
// extensions over one default instance of a scale (gravexlib/Balanca.h), and
// the instance interface, each handle an instance of its own.
#include "scale/Gravex.h"

#include <dlfcn.h>

#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "gravexlib/BackendMapeado.h"
#include "gravexlib/Balanca.h"
#include "platform/Traducao.h"
#include "scale/GravexExtensoes.h"

struct GravexBalanca {
  gravexlib::Balanca balanca;
};

namespace {

// Our reasons come in the user's language from the catalogs beside the
// library, whichever program loaded it.
void vinculaTraducoes() {
  static const bool vinculadas = [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&_Gravex), &info) != 0 && info.dli_fname)
      platform::vinculaTraducoes(std::filesystem::path(info.dli_fname).parent_path());
    return true;
  }();
  (void)vinculadas;
}

// Destroyed when the library is unloaded or the program ends, which closes a
// port still open and gives the device its settings back.
gravexlib::Balanca& padrao() {
  struct Padrao {
    Padrao() { vinculaTraducoes(); }
    gravexlib::Balanca balanca;
  };
  static Padrao p;
  return p.balanca;
}

std::string avisos;  // the mapping file's warnings, as last asked for

std::optional<scale::ComandoDeBalanca> comandoDe(int32_t codigo) {
  switch (codigo) {
    case GRAVEX_COMANDO_TARA: return scale::ComandoDeBalanca::Tara;
    case GRAVEX_COMANDO_ZERO: return scale::ComandoDeBalanca::Zero;
    default: return std::nullopt;
  }
}

}  // namespace

#define GRAVEX_EXPORTA __attribute__((visibility("default")))

extern "C" {

GRAVEX_EXPORTA void _AlteraModeloBalanca(int32_t modelo) { padrao().alteraModelo(modelo); }
GRAVEX_EXPORTA void _AlteraModoOperacao(int32_t modo) { padrao().alteraModo(modo); }
GRAVEX_EXPORTA int32_t _AbrePortaSerial(const char* porta) { return padrao().abre(porta ? porta : "") ? 1 : 0; }
GRAVEX_EXPORTA int32_t GravexAbreSemEspera(const char* porta) {
  return padrao().abreSemEspera(porta ? porta : "") ? 1 : 0;
}
GRAVEX_EXPORTA const char* _Gravex() { return padrao().le(); }
GRAVEX_EXPORTA int32_t GravexLeitura(GravexLeituraTipada* destino) { return padrao().leituraTipada(destino) ? 1 : 0; }
GRAVEX_EXPORTA int32_t GravexTara() { return padrao().executa(scale::ComandoDeBalanca::Tara) ? 1 : 0; }
GRAVEX_EXPORTA int32_t GravexZero() { return padrao().executa(scale::ComandoDeBalanca::Zero) ? 1 : 0; }
GRAVEX_EXPORTA void _FechaPortaSerial() { padrao().fecha(); }
GRAVEX_EXPORTA const char* GravexMotivo() { return padrao().motivo(); }

GRAVEX_EXPORTA const char* GravexAvisos() {
  static std::mutex guarda;
  std::lock_guard trava(guarda);
  vinculaTraducoes();
  try {
    avisos = gravexlib::avisosDoMapeamento();
  } catch (...) {
    avisos.clear();
  }
  return avisos.c_str();
}

GRAVEX_EXPORTA GravexBalanca* GravexCriaBalanca(void) {
  vinculaTraducoes();
  return new (std::nothrow) GravexBalanca;
}

GRAVEX_EXPORTA void GravexDestroiBalanca(GravexBalanca* b) { delete b; }

GRAVEX_EXPORTA void GravexBalancaModelo(GravexBalanca* b, int32_t modelo) {
  if (b) b->balanca.alteraModelo(modelo);
}
GRAVEX_EXPORTA void GravexBalancaModo(GravexBalanca* b, int32_t modo) {
  if (b) b->balanca.alteraModo(modo);
}
GRAVEX_EXPORTA int32_t GravexBalancaAbre(GravexBalanca* b, const char* porta) {
  return b && b->balanca.abre(porta ? porta : "") ? 1 : 0;
}
GRAVEX_EXPORTA int32_t GravexBalancaAbreSemEspera(GravexBalanca* b, const char* porta) {
  return b && b->balanca.abreSemEspera(porta ? porta : "") ? 1 : 0;
}
GRAVEX_EXPORTA const char* GravexBalancaLe(GravexBalanca* b) { return b ? b->balanca.le() : ""; }
GRAVEX_EXPORTA void GravexBalancaFecha(GravexBalanca* b) {
  if (b) b->balanca.fecha();
}
GRAVEX_EXPORTA const char* GravexBalancaMotivo(GravexBalanca* b) { return b ? b->balanca.motivo() : ""; }
GRAVEX_EXPORTA int32_t GravexBalancaLeitura(GravexBalanca* b, GravexLeituraTipada* destino) {
  return b && b->balanca.leituraTipada(destino) ? 1 : 0;
}
GRAVEX_EXPORTA int32_t GravexBalancaComanda(GravexBalanca* b, int32_t codigo) {
  const auto comando = comandoDe(codigo);
  return b && comando && b->balanca.executa(*comando) ? 1 : 0;
}
GRAVEX_EXPORTA int32_t GravexPortaAceita(const char* porta, int32_t codigo) {
  const auto comando = comandoDe(codigo);
  return porta && comando && gravexlib::Balanca::aceita(porta, *comando) ? 1 : 0;
}

}
