/*
 * Formats a live watch as one line per reading. peso and semPeso count the reading, take the time
 * since the last weight and pass the text to mostra. mostra trims the 5 s window, works out
 * weights per second and writes the line. On a terminal the constructor hides the cursor, and
 * devolveTerminal shows it again, whether called from encerra or from the destructor. Down a pipe
 * each line ends in a newline instead of being redrawn.
 */
#include "cli/VistaAoVivo.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "platform/Visivel.h"
#include "platform/Traducao.h"

namespace cli {

namespace {

constexpr auto kJanela = std::chrono::seconds(5);

std::string segundos(std::chrono::steady_clock::duration d) {
  char texto[32];
  std::snprintf(texto, sizeof texto, "%.2f s", std::chrono::duration<double>(d).count());
  return texto;
}

}  // namespace

VistaAoVivo::VistaAoVivo(std::ostream& saida, bool terminal) : saida_(saida), terminal_(terminal) {
  if (terminal_) {
    saida_ << "\x1b[?25l" << std::flush;
    cursorOculto_ = true;
  }
}

VistaAoVivo::~VistaAoVivo() { devolveTerminal(); }

void VistaAoVivo::devolveTerminal() {
  // The flag makes the cursor come back once, even when encerra is followed by the destructor.
  if (!cursorOculto_) return;
  cursorOculto_ = false;
  saida_ << "\x1b[?25h\n" << std::flush;
}

void VistaAoVivo::peso(const std::string& peso, const std::string& nota) {
  const auto agora = Relogio::now();
  // Measured before ultimo_ moves to now, so the first weight shows "-".
  const std::string desde = ultimo_ ? segundos(agora - *ultimo_) : std::string("-");
  ++quadros_;
  ultimo_ = agora;
  recentes_.push_back(agora);
  mostra(platform::formata(_("weight \"%s\""), platform::visivel(peso)), agora, desde, nota);
}

void VistaAoVivo::semPeso(const std::string& motivo, const std::string& nota) {
  const auto agora = Relogio::now();
  ++ruins_;
  // A reading with no weight leaves ultimo_ and the window alone, so the time since the last
  // weight keeps growing.
  mostra(platform::formata(_("no weight (%s)"), platform::visivel(motivo)), agora, ultimo_ ? segundos(agora - *ultimo_) : "-", nota);
}

void VistaAoVivo::mostra(const std::string& inicio, Relogio::time_point agora, const std::string& desde,
                         const std::string& nota) {
  ++leituras_;
  while (!recentes_.empty() && agora - recentes_.front() > kJanela) recentes_.pop_front();
  // The divisor is the time since construction, capped at 5 s, so the rate is not understated
  // early on: 3 weights 1.5 s in give 2.0 frames/s, not 0.6.
  const double janela = std::chrono::duration<double>(std::min<Relogio::duration>(agora - inicio_, kJanela)).count();
  char fps[32];
  std::snprintf(fps, sizeof fps, "%.1f", janela > 0 ? static_cast<double>(recentes_.size()) / janela : 0.0);
  const std::string linha = platform::formata(_("%s  since last frame %s  %s frames/s  bad %s"), inicio, desde,
                                              std::string(fps), ruins_) +
                            (nota.empty() ? "" : "  " + nota);
  // "\r\x1b[K" returns to the start of the line and erases it, so the line is redrawn in place.
  if (terminal_)
    saida_ << "\r\x1b[K" << linha << std::flush;
  else
    saida_ << linha << '\n' << std::flush;
}

void VistaAoVivo::encerra() {
  devolveTerminal();
  using platform::formata, platform::plural;
  saida_ << formata(_("stopped after %s: %s, %s\n"),
                    formata(plural("%s reading", "%s readings", leituras_), leituras_),
                    formata(plural("%s frame", "%s frames", quadros_), quadros_),
                    formata(plural("%s bad", "%s bad", ruins_), ruins_))
         << std::flush;
}

}  // namespace cli
