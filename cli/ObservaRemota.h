// gravex watch --url: the live view of a remote scale, from the readings
// gravex-service sends its watchers (GET /events), as its page shows them.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace service {
class RecusaDoFluxo;
}

namespace cli {

// Why the service at `url` will not let us watch, said so the user knows
// what to change; `quando404` is what a 404 means to the caller.
std::string motivoDaRecusa(const service::RecusaDoFluxo& recusa, const std::string& url,
                           const std::string& quando404);

// Listens to the service at `url` (its SOAP endpoint, with the password of
// --user in it when there is one) until `contagem` readings (0: no end) or
// SIGINT/SIGTERM; a service that is away or a stream that breaks counts as a
// failed reading, and the stream is opened again after the service's retry. 0 when it ran; a service that
// refuses the watch for good (401, 403, 404, no event stream) throws
// platform::Falha.
int observaRemota(const std::string& url, int64_t contagem, std::ostream& saida, bool terminal);

}  // namespace cli
