/*
 * Turns a service's event stream into the live view of a remote scale. observaRemota builds the
 * events URL and passes escutaEventos two callbacks plus the interruption's descriptor. Each
 * callback writes a reading or a failure into VistaAoVivo and answers whether to keep listening. A
 * refusal thrown by the stream becomes a platform::Falha through motivoDaRecusa, which names the
 * service with its password stripped. The exit code depends on whether the view saw nothing but
 * failures.
 */
#include "cli/ObservaRemota.h"

#include <ostream>

#include "cli/Interrupcao.h"
#include "cli/VistaAoVivo.h"
#include "platform/Erros.h"
#include "platform/Traducao.h"
#include "service/FluxoDeEventos.h"
#include "service/Leitura.h"
#include "service/TransporteHttp.h"

namespace cli {

std::string motivoDaRecusa(const service::RecusaDoFluxo& recusa, const std::string& url,
                           const std::string& quando404) {
  const std::string servico = service::urlSemSenha(url);
  using platform::formata;
  switch (recusa.status()) {
    case 401:
      // credenciais() separates a password that was given and rejected from no credentials at all,
      // so the advice differs.
      return recusa.credenciais()
                 ? formata(_("the service at %s did not accept the user and password (401)"), servico)
                 : formata(_("the service at %s asks for a user and password: give the user with --user NAME (401)"),
                           servico);
    case 403:
      return formata(_("the service at %s does not let this user or this computer watch (403)"), servico);
    case 404:
      return quando404;
    default:
      return formata(_("the service at %s did not answer with an event stream: is it gravex-service?"), servico);
  }
}

int observaRemota(const std::string& endereco, int64_t contagem, std::ostream& saida, bool terminal) {
  const std::string url = service::urlDosEventos(endereco);
  Interrupcao interrupcao;
  VistaAoVivo vista(saida, terminal);
  // A reader of our output that went away (| head) ends it as Ctrl-C does.
  const auto continua = [&] { return saida && (contagem == 0 || vista.leituras() < contagem); };
  const auto aoEvento = [&](const service::EventoSse& evento) {
    if (evento.grandeDemais) {
      vista.semPeso(platform::formata(_("an event over %s KiB"), service::LeitorEventos::kTamanhoMaximo / 1024));
      return continua();
    }
    // Events typed other than "message" are skipped without being shown, and they never stop the
    // loop.
    if (!evento.tipo.empty() && evento.tipo != "message") return true;  // not a reading
    try {
      const auto leitura = service::leLeitura(evento.dados);
      // The service's count of readings, to tell this one apart.
      const std::string nota = leitura.seq ? "#" + std::to_string(*leitura.seq) : std::string();
      // No weight at all shows the service's error text, or an empty one when it gave none.
      if (!leitura.peso)
        vista.semPeso(leitura.erro.value_or(""), nota);
      else if (leitura.peso->empty())
        vista.semPeso(_("the service gave no weight"), nota);
      else
        vista.peso(*leitura.peso, nota);
    } catch (const platform::Falha& e) {
      vista.semPeso(e.what());
    }
    return continua();
  };
  const auto aoFalhar = [&](const std::string& motivo) {
    vista.semPeso(motivo);
    return continua();
  };
  try {
    // Returns once a callback answers false or the listening otherwise ends; a refusal that will
    // not pass arrives as RecusaDoFluxo.
    service::escutaEventos(url, interrupcao.fd(), aoEvento, aoFalhar);
  } catch (const service::RecusaDoFluxo& recusa) {
    throw platform::Falha(motivoDaRecusa(
        recusa, url,
        platform::formata(_("the service at %s has no live readings (404): is it gravex-service?"),
                          service::urlSemSenha(url))));
  }
  // The view is closed before asking whether every reading failed.
  vista.encerra();
  // Every reading failed: the run did not show the scale.
  return vista.soFalhas() ? 1 : 0;
}

}  // namespace cli
