// gravex watch --url: the live view of a remote scale, from the readings
// gravex-service sends its watchers (GET /events), as its page shows them.
#pragma once

#include <iosfwd>

#include "cli/Comando.h"

namespace cli {

// Listens until --count readings or SIGINT/SIGTERM; a service that is away
// or a stream that breaks counts as a failed reading, and the stream is
// opened again after the service's retry. 0 when it ran; a service that
// refuses the watch for good (401, 403, 404, no event stream) throws
// platform::Falha.
int observaRemota(const Comando& comando, std::ostream& saida, bool terminal);

}  // namespace cli
