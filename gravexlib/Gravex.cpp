// The five exported functions of libGravex.so over one kept state: the model,
// the mode, one open port and the text of the last reading; and exports of
// our own that tell the `gravex` command why a port did not open or a
// reading came back empty, what is wrong in the port mapping file, the last
// reading as the protocol typed it, and tare and zero.
#include "scale/Gravex.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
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
  std::optional<protocolos::Leitura> leitura;  // the typed reading of the last _Gravex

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

namespace {

// Tare or zero on the open port, its reason kept for GravexMotivo.

int32_t executa(gravexlib::Operacao operacao) {
  auto& e = estado();
  std::lock_guard trava(e.guarda);
  e.motivo.clear();
  try {
    if (!e.porta) {
      e.motivo = _("no port is open");
      return 0;
    }
    e.motivo = e.porta->executa(operacao, e.nome);
  } catch (const std::exception& falha) {
    e.motivo = falha.what();
  } catch (...) {
    e.motivo = _("the command failed");
  }
  return e.motivo.empty() ? 1 : 0;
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

GRAVEX_EXPORTA int32_t GravexAbreSemEspera(const char* porta) {
  auto& e = estado();
  std::lock_guard trava(e.guarda);
  try {
    auto aberta = e.backend->abreSemEspera(porta ? porta : "");
    if (!aberta) return 0;
    e.porta = std::move(aberta);
  } catch (...) {
    // Whatever went wrong, the ordinary opening finds it again and says it.
    return 0;
  }
  e.motivo.clear();
  e.nome = porta;
  return 1;
}

GRAVEX_EXPORTA const char* _Gravex() {
  auto& e = estado();
  std::lock_guard trava(e.guarda);
  e.motivo.clear();
  e.leitura.reset();
  try {
    if (!e.porta) {
      e.peso.clear();
      e.motivo = _("no port is open");
    } else {
      e.peso = e.porta->le(e.ajustes);
      if (const auto* tipada = e.porta->ultimaLeitura()) e.leitura = *tipada;
      else e.leitura.reset();
      if (e.peso.empty()) e.motivo = e.porta->porQueVazio(e.nome);
      if (e.peso.empty() && e.motivo.empty()) e.motivo = platform::formata(_("the scale on %s gave an empty weight"), e.nome);
    }
  } catch (const std::exception& falha) {
    e.peso.clear();
    e.leitura.reset();
    e.motivo = falha.what();
  } catch (...) {
    e.peso.clear();
    e.leitura.reset();
    e.motivo = _("the reading failed");
  }
  return e.peso.c_str();
}

GRAVEX_EXPORTA int32_t GravexLeitura(GravexLeituraTipada* destino) {
  auto& e = estado();
  std::lock_guard trava(e.guarda);
  if (!destino || destino->tamanho < 2 * sizeof(uint32_t)) return 0;
  const uint32_t pedido = destino->tamanho;
  if (!e.leitura) return 0;
  GravexLeituraTipada t{};
  const protocolos::Leitura& l = *e.leitura;
  t.tamanho = static_cast<uint32_t>(std::min<std::size_t>(pedido, sizeof t));
  t.versao = 1;
  t.estado = static_cast<int32_t>(l.estado);
  t.temValor = l.peso.has_value();
  t.valor = l.peso ? l.peso->numero : 0;
  t.casas = l.peso ? l.peso->casas : 0;
  const auto bandeira = [](const std::optional<bool>& b) { return b ? int32_t{*b} : int32_t{-1}; };
  t.estavel = bandeira(l.estavel);
  t.zero = bandeira(l.zero);
  t.liquido = bandeira(l.liquido);
  t.temTara = l.tara.has_value();
  t.tara = l.tara ? l.tara->numero : 0;
  std::strncpy(t.unidade, l.unidade.c_str(), sizeof t.unidade - 1);
  t.tamanhoBruto = static_cast<int32_t>(std::min(l.bruto.size(), sizeof t.bruto));
  std::memcpy(t.bruto, l.bruto.data(), static_cast<std::size_t>(t.tamanhoBruto));
  // A caller built with an older, shorter struct gets its part alone.
  std::memcpy(destino, &t, t.tamanho);
  return 1;
}


GRAVEX_EXPORTA int32_t GravexTara() { return executa(gravexlib::Operacao::Tara); }
GRAVEX_EXPORTA int32_t GravexZero() { return executa(gravexlib::Operacao::Zero); }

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
