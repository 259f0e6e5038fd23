/*
 * Backs the library's scale object. One Balanca holds an open Porta, the scale settings, and the
 * text of the last weight and reason, all behind guarda_. Callers open a port and call le for each
 * reading. They may then ask motivo why a reading was empty, or leituraTipada for the typed
 * reading. Every failure is caught and turned into a reason. le and motivo return pointers into
 * member strings, so each pointer holds only until a later call changes that string.
 */
#include "gravexlib/Balanca.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "gravexlib/BackendMapeado.h"
#include "gravexlib/Mapeamento.h"
#include "gravexlib/protocolos/Protocolo.h"
#include "platform/Traducao.h"

namespace gravexlib {

Balanca::Balanca() : Balanca(std::make_unique<BackendMapeado>()) {}

Balanca::Balanca(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}

// Closing the port still open gives the device its settings back.
Balanca::~Balanca() = default;

void Balanca::alteraModelo(int32_t modelo) {
  std::lock_guard trava(guarda_);
  ajustes_.modelo = modelo;
}

void Balanca::alteraModo(int32_t modo) {
  std::lock_guard trava(guarda_);
  ajustes_.modo = modo;
}

bool Balanca::abre(const std::string& porta) {
  std::lock_guard trava(guarda_);
  // The old port is closed before the new one opens, so a failed opening leaves no port open.
  porta_.reset();
  motivo_.clear();
  nome_ = porta;
  // No failure may cross into the calling program: it learns only 0.
  try {
    porta_ = backend_->abre(porta);
  } catch (const std::exception& falha) {
    motivo_ = falha.what();
  } catch (...) {
    motivo_ = _("the port cannot be opened");
  }
  return porta_ != nullptr;
}

bool Balanca::abreSemEspera(const std::string& porta) {
  std::lock_guard trava(guarda_);
  try {
    auto aberta = backend_->abreSemEspera(porta);
    // A port that would wait leaves the current port and reason untouched.
    if (!aberta) return false;
    porta_ = std::move(aberta);
  } catch (...) {
    // Whatever went wrong, the ordinary opening finds it again and says it.
    return false;
  }
  motivo_.clear();
  nome_ = porta;
  return true;
}

void Balanca::fecha() {
  std::lock_guard trava(guarda_);
  porta_.reset();
}

const char* Balanca::le() {
  std::lock_guard trava(guarda_);
  // Each reading starts from cleared state, so a failed one never shows the previous weight.
  motivo_.clear();
  leitura_.reset();
  peso_.clear();
  try {
    if (!porta_) {
      motivo_ = _("no port is open");
    } else {
      peso_ = porta_->le(ajustes_);
      if (const auto* tipada = porta_->ultimaLeitura()) leitura_ = *tipada;
      if (peso_.empty()) motivo_ = porta_->porQueVazio(nome_);
      // The port's own reason comes first; a generic reason is written only when the port gives
      // none.
      if (peso_.empty() && motivo_.empty()) motivo_ = platform::formata(_("the scale on %s gave an empty weight"), nome_);
    }
  } catch (const std::exception& falha) {
    peso_.clear();
    leitura_.reset();
    motivo_ = falha.what();
  } catch (...) {
    peso_.clear();
    leitura_.reset();
    motivo_ = _("the reading failed");
  }
  return peso_.c_str();
}

bool Balanca::leituraTipada(GravexLeituraTipada* destino) const {
  std::lock_guard trava(guarda_);
  // A buffer too small to hold the two leading 32-bit words, or the lack of a typed reading, gets
  // nothing.
  if (!destino || destino->tamanho < 2 * sizeof(uint32_t) || !leitura_) return false;
  const uint32_t pedido = destino->tamanho;
  GravexLeituraTipada t{};
  const protocolos::Leitura& l = *leitura_;
  // Copies the smaller of the caller's size and this struct's size: a caller declaring 40 bytes
  // against a larger struct gets only its first 40.
  t.tamanho = static_cast<uint32_t>(std::min<std::size_t>(pedido, sizeof t));
  t.versao = 1;
  t.estado = static_cast<int32_t>(l.estado);
  t.temValor = l.peso.has_value();
  t.valor = l.peso ? l.peso->numero : 0;
  t.casas = l.peso ? l.peso->casas : 0;
  // Optional flags map to 1 or 0, or to -1 when the protocol did not say.
  const auto bandeira = [](const std::optional<bool>& b) { return b ? int32_t{*b} : int32_t{-1}; };
  t.estavel = bandeira(l.estavel);
  t.zero = bandeira(l.zero);
  t.liquido = bandeira(l.liquido);
  t.temTara = l.tara.has_value();
  t.tara = l.tara ? l.tara->numero : 0;
  // Copying one byte less keeps the last byte of the zeroed struct as the terminator; the raw
  // bytes are cut to the buffer's size.
  std::strncpy(t.unidade, l.unidade.c_str(), sizeof t.unidade - 1);
  t.tamanhoBruto = static_cast<int32_t>(std::min(l.bruto.size(), sizeof t.bruto));
  std::memcpy(t.bruto, l.bruto.data(), static_cast<std::size_t>(t.tamanhoBruto));
  // A caller built with an older, shorter struct gets its part alone.
  std::memcpy(destino, &t, t.tamanho);
  return true;
}

bool Balanca::executa(scale::ComandoDeBalanca comando) {
  std::lock_guard trava(guarda_);
  motivo_.clear();
  try {
    if (!porta_) {
      motivo_ = _("no port is open");
      return false;
    }
    motivo_ = porta_->executa(comando, nome_);
  } catch (const std::exception& falha) {
    motivo_ = falha.what();
  } catch (...) {
    motivo_ = _("the command failed");
  }
  // True only when the port gave back an empty reason.
  return motivo_.empty();
}

bool Balanca::aceita(const std::string& porta, scale::ComandoDeBalanca comando) {
  // Answers from the mapping alone, without opening the port; any failure counts as not accepted.
  try {
    const auto destino = resolve(*mapeamentoAtual(), porta);
    if (!destino || destino->simulada) return false;
    const protocolos::Protocolo& protocolo = *destino->protocolo.protocolo;
    return !(comando == scale::ComandoDeBalanca::Tara ? protocolo.tara : protocolo.zero).empty();
  } catch (...) {
    return false;
  }
}

const char* Balanca::motivo() const {
  std::lock_guard trava(guarda_);
  return motivo_.c_str();
}

}  // namespace gravexlib
