// gravex-service's live readings as a client takes them: GET /events over
// libcurl, the body read as it comes (server-sent events), and a new
// connection after the server's "retry" whenever the stream breaks or the
// service is away.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "platform/Erros.h"
#include "service/LeitorEventos.h"

namespace service {

// An answer that a new attempt would only repeat: 401, 403, 404, or an
// answer that is no event stream (status 200 of another kind of server).
class RecusaDoFluxo : public platform::Falha {
 public:
  RecusaDoFluxo(const std::string& mensagem, long status, bool credenciais)
      : Falha(mensagem), status_(status), credenciais_(credenciais) {}
  long status() const { return status_; }
  bool credenciais() const { return credenciais_; }  // the URL carries a user

 private:
  long status_;
  bool credenciais_;
};

struct LimitesDoFluxo {
  std::chrono::milliseconds conexao{10000};  // to have a connection (name lookup included)
  // With no byte at all the stream counts as broken. A service that names
  // its heartbeat (an event "heartbeat", {"interval": ms}) is lost after
  // three of them missed, but never sooner than `semDadosMinimo`; one that
  // names none, after `semDados`.
  std::chrono::milliseconds semDados{120000};
  std::chrono::milliseconds semDadosMinimo{1000};
  std::chrono::milliseconds retryPadrao{2000};  // before the server says its own
  std::chrono::milliseconds retryMinimo{100}, retryMaximo{30000};
  std::size_t tamanhoEvento = LeitorEventos::kTamanhoMaximo;
};

// The stream's URL for a service URL, such as the SOAP endpoint the other
// commands take: the same scheme, credentials, host and port, path /events.
// Throws platform::Falha for a URL that is not http or https.
std::string urlDosEventos(const std::string& urlServico);
// The same for another of the service's paths ("/api/balancas").
std::string urlNoServico(const std::string& urlServico, const char* caminho);

// Listens to the stream at `url` until a callback gives back false or
// `parada` (a descriptor, -1 for none) turns readable; both end the wait at
// once. Every event goes to `aoEvento` as it completes; every broken or
// failed connection goes to `aoFalhar` with its reason (password hidden),
// and the next one is tried after the server's retry. Throws RecusaDoFluxo.
void escutaEventos(const std::string& url, int parada, const std::function<bool(const EventoSse&)>& aoEvento,
                   const std::function<bool(const std::string&)>& aoFalhar, const LimitesDoFluxo& limites = {});

}  // namespace service
