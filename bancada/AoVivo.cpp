/*
 * Runs the live session's loop on the thread started in the constructor. Other threads touch only
 * aEnviar_, under guarda_, through envia and comanda. Each pass of roda empties that queue, adds
 * the periodic request when one is due, sends it all, waits for bytes for a bounded time, feeds
 * them to the Analisador, and reports frames through ouvintes_. A failure to open, send or receive
 * calls aoFalhar and ends the thread. The destructor sets parar_ and joins, so it waits until roda
 * returns.
 */
#include "bancada/AoVivo.h"

#include <algorithm>

#include "platform/Traducao.h"

namespace bancada {

namespace {

using Relogio = std::chrono::steady_clock;
// Each wait lasts at most 50 ms, so queued sends and parar_ are checked at least that often
// between blocking sends.
constexpr auto kPassoDeEspera = std::chrono::milliseconds(50);
// Each send may take up to 1 s before the channel gives up on it.
constexpr auto kPrazoDeEnvio = std::chrono::seconds(1);

}  // namespace

// fio_ is declared last, so every other member is built before the thread starts running roda.
SessaoAoVivo::SessaoAoVivo(gravexlib::AlvoDoCanal alvo, OuvintesAoVivo ouvintes, std::chrono::milliseconds periodo)
    : alvo_(std::move(alvo)), ouvintes_(std::move(ouvintes)), periodo_(periodo), fio_([this] { roda(); }) {}

SessaoAoVivo::~SessaoAoVivo() {
  parar_ = true;
  fio_.join();
}

void SessaoAoVivo::envia(std::string bytes) {
  // Empty bytes are dropped, so they never produce an empty "sent" frame.
  if (bytes.empty()) return;
  std::lock_guard trava(guarda_);
  aEnviar_.push_back(std::move(bytes));
}

bool SessaoAoVivo::comanda(char comando) {
  // Any command other than 'T' is taken as zero.
  const auto bytes = comando == 'T' ? protocolo().tara : protocolo().zero;
  if (bytes.empty()) return false;
  envia(std::string(bytes));
  return true;
}

void SessaoAoVivo::roda() {
  std::unique_ptr<gravexlib::Canal> canal;
  try {
    // If the channel does not open by the connection deadline, the failure text goes to aoFalhar
    // and the loop never starts.
    canal = gravexlib::abreCanal(alvo_.destino, Relogio::now() + std::chrono::milliseconds(gravexlib::kPrazoDeConexaoMs));
  } catch (const std::exception& falha) {
    ouvintes_.aoFalhar(falha.what());
    return;
  }
  const auto& configuracao = alvo_.destino.protocolo;
  protocolos::Analisador analisador(protocolo(), configuracao);
  const std::string pedido = protocolos::pedidoDe(configuracao);
  auto proximoPedido = Relogio::now();
  std::string semQuadro;  // bytes since the last frame

  while (!parar_) {
    std::vector<std::string> fila;
    {
      std::lock_guard trava(guarda_);
      // The swap empties the shared queue under the lock and sends outside it, so envia never
      // waits on the scale.
      fila.swap(aEnviar_);
    }
    // The request is appended after the technician's bytes, so those go first. The next deadline
    // counts from now, so a slow pass delays the next request rather than causing a burst of them.
    if (!pedido.empty() && Relogio::now() >= proximoPedido) {
      fila.push_back(pedido);
      proximoPedido = Relogio::now() + periodo_;
    }
    for (const auto& bytes : fila) {
      if (canal->envia(bytes, Relogio::now() + kPrazoDeEnvio) == gravexlib::Espera::Perdido) {
        ouvintes_.aoFalhar(_("the path to the scale is gone"));
        return;
      }
      // The request the session makes itself is not news; what the technician sent is.
      if (bytes != pedido) ouvintes_.aoQuadro({std::chrono::system_clock::now(), {}, std::nullopt, bytes});
    }
    // The wait ends when the next request is due or after 50 ms, whichever comes first. For
    // example, with a 250 ms period and the request due in 30 ms, it waits 30 ms; a scale that
    // sends by itself waits 50 ms each pass.
    const auto ate = pedido.empty() ? Relogio::now() + kPassoDeEspera : std::min(proximoPedido, Relogio::now() + kPassoDeEspera);
    const auto espera = canal->aguardaBytes(ate);
    if (espera == gravexlib::Espera::Perdido) {
      ouvintes_.aoFalhar(_("the path to the scale is gone"));
      return;
    }
    if (espera == gravexlib::Espera::Pronto) {
      std::string bytes;
      if (!canal->recolhe(bytes)) {
        ouvintes_.aoFalhar(_("the path to the scale is gone"));
        return;
      }
      analisador.recebe(bytes);
      semQuadro += bytes;
    } else {
      // No bytes before the deadline: the analyser is told the line went quiet.
      analisador.silencio();
    }
    for (auto& leitura : analisador.tomaLeituras()) {
      // A finished frame accounts for the pending bytes, so the run kept for a frameless report
      // starts over.
      semQuadro.clear();
      std::string bruto = leitura.bruto;
      ouvintes_.aoQuadro({std::chrono::system_clock::now(), std::move(bruto), std::move(leitura), {}});
    }
    // Bytes the line went quiet after without making a frame: shown as they came.
    if (espera != gravexlib::Espera::Pronto && !semQuadro.empty() && !analisador.quadroComecado()) {
      ouvintes_.aoQuadro({std::chrono::system_clock::now(), std::move(semQuadro), std::nullopt, {}});
      semQuadro.clear();
    }
  }
}

}  // namespace bancada
