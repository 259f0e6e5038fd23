// The one list of gravex's commands: each name written here once, with its
// line for 'gravex --help' and the function in its own file that makes it.
#include "cli/Comando.h"

#include "platform/Traducao.h"

namespace cli {

// Each maker is defined in the file named beside it and only declared here, so the list below can
// take its address; it adds its options to the subcommand it is given and returns the command.
std::unique_ptr<Comando> criaLeitura(CLI::App& app);        // cli/Leitura.cpp
std::unique_ptr<Comando> criaConfiguracao(CLI::App& app);   // cli/Configuracao.cpp
std::unique_ptr<Comando> criaPortas(CLI::App& app);         // cli/Portas.cpp
std::unique_ptr<Comando> criaMapa(CLI::App& app);           // cli/Mapa.cpp
std::unique_ptr<Comando> criaObserva(CLI::App& app);        // cli/Observa.cpp
std::unique_ptr<Comando> criaMonitora(CLI::App& app);       // cli/Monitora.cpp
std::unique_ptr<Comando> criaDetecta(CLI::App& app);        // cli/Detecta.cpp
// Tare and zero share one file but have a maker each, so they are two separate subcommands.
std::unique_ptr<Comando> criaTara(CLI::App& app);           // cli/TaraEZero.cpp
std::unique_ptr<Comando> criaZero(CLI::App& app);           // cli/TaraEZero.cpp
std::unique_ptr<Comando> criaVerifica(CLI::App& app);       // cli/Verifica.cpp
std::unique_ptr<Comando> criaRelata(CLI::App& app);         // cli/Relata.cpp
std::unique_ptr<Comando> criaPesa(CLI::App& app);           // cli/Pesa.cpp
std::unique_ptr<Comando> criaRegistros(CLI::App& app);      // cli/Registros.cpp

// The list is a function-local static, built once on the first call; the returned reference stays
// valid for the rest of the program.
const std::vector<DefinicaoDeComando>& comandos() {
  // N_() marks each summary for the translation catalog without translating it here, so the list
  // holds the text as written.
  static const std::vector<DefinicaoDeComando> lista = {
      {"read", N_("read the weight (Local, or Remote with --url)"), criaLeitura},
      {"config", N_("show or replace the service's configuration word (get, set)"), criaConfiguracao},
      {"ports", N_("list the serial ports, what is plugged in and who may open them"), criaPortas},
      {"map", N_("show or change which device stands behind COM1, COM2..."), criaMapa},
      {"watch", N_("a live view of a scale's readings, for checking a cable"), criaObserva},
      {"monitor", N_("the raw bytes on a port's wire, with frames marked"), criaMonitora},
      {"detect", N_("find a scale's baud rate, line settings and protocol"), criaDetecta},
      {"tare", N_("tare the scale on a port (where its protocol can)"), criaTara},
      {"zero", N_("zero the scale on a port (where its protocol can)"), criaZero},
      {"verify", N_("a verification run of a scale, point by point, with verdicts"), criaVerifica},
      {"report", N_("the installation report (PDF) of a verification run"), criaRelata},
      {"weigh", N_("record a stable weighing for a reference, printed with its id"), criaPesa},
      {"records", N_("verify, show, list or export the recorded weighings"), criaRegistros},
  };
  return lista;
}

}  // namespace cli
