// gravex monitor --url URL --port COMn: the frames of a port that
// gravex-service reads (and so holds), as the service hands them to its
// watchers (GET /events?frames=1), shown as the local monitor shows the
// wire.
#pragma once

#include <optional>
#include <string>

#include "cli/Comando.h"
#include "cli/Servico.h"

namespace cli {

// The options that turn `gravex monitor` to a service, and what runs then.
struct MonitorRemoto {
  OpcoesDoServico servico;
  std::optional<std::string> porta;

  void acrescenta(CLI::App& app);
  bool dado() const { return servico.dada(); }
  // Throws UsoErrado: no --port, or `semLocal` false (a path, --baud,
  // --format or --protocol given beside --url).
  void confere(const std::string& comando, bool semLocal);
  int executa(const Saida& s) const;
};

// Watches COMn's frames at the service `url` (its SOAP endpoint, with the
// password of --user in it when there is one) until SIGINT/SIGTERM; a
// service that is away or a stream that breaks is said and the stream is
// opened again. Throws platform::Falha when the service refuses for good
// (401, 403, a port it does not read, no event stream).
int monitoraRemota(const std::string& url, const std::string& porta, std::ostream& saida, bool terminal);

}  // namespace cli
