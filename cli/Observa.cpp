#include "cli/Observa.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <ostream>
#include <sstream>

#include "cli/Visivel.h"
#include "platform/LeituraLocal.h"

namespace cli {

namespace {

volatile sig_atomic_t interrompido = 0;

void aoInterromper(int) { interrompido = 1; }

// SIGINT and SIGTERM only raise a flag, so the port is closed and the
// terminal given back by the loop; the previous handlers return at the end.
// No SA_RESTART: a wait of ours ends at once, and the library's own wait
// ends at its deadline.
struct Interrupcao {
  struct sigaction antigoInt {}, antigoTerm {};
  Interrupcao() {
    interrompido = 0;
    struct sigaction acao {};
    acao.sa_handler = aoInterromper;
    sigemptyset(&acao.sa_mask);
    sigaction(SIGINT, &acao, &antigoInt);
    sigaction(SIGTERM, &acao, &antigoTerm);
  }
  ~Interrupcao() {
    sigaction(SIGINT, &antigoInt, nullptr);
    sigaction(SIGTERM, &antigoTerm, nullptr);
  }
};

// On a terminal the view is one line redrawn in place with the cursor
// hidden; whatever way the watch ends, the cursor comes back.
struct Tela {
  std::ostream& saida;
  bool terminal;
  Tela(std::ostream& s, bool t) : saida(s), terminal(t) {
    if (terminal) saida << "\x1b[?25l" << std::flush;
  }
  ~Tela() {
    if (terminal) saida << "\x1b[?25h\n" << std::flush;
  }
  void mostra(const std::string& linha) {
    if (terminal)
      saida << "\r\x1b[K" << linha << std::flush;
    else
      saida << linha << '\n' << std::flush;
  }
};

using Relogio = std::chrono::steady_clock;

std::string segundos(Relogio::duration d) {
  char texto[32];
  std::snprintf(texto, sizeof texto, "%.2f s", std::chrono::duration<double>(d).count());
  return texto;
}

}  // namespace

int observa(const Comando& c, const std::filesystem::path& diretorio, std::ostream& saida, std::ostream& erros,
            bool terminal) {
  const std::string porta = c.porta.value_or("COM1");
  const int32_t modelo = c.modelo.value_or(0);
  const int32_t modo = c.modo.value_or(1);
  auto balanca = platform::BalancaLocal::vincula(c.biblioteca, diretorio);
  {
    std::istringstream avisos(balanca.avisos());
    for (std::string l; std::getline(avisos, l);)
      if (!l.empty()) erros << "gravex: aviso: " << visivel(l) << '\n';
  }
  Interrupcao interrupcao;
  balanca.abrePorta(porta, modelo, modo);

  // Frames per second over the last few seconds, so a cable that starts
  // failing shows at once rather than being averaged away.
  constexpr auto kJanela = std::chrono::seconds(5);
  const auto inicio = Relogio::now();
  std::deque<Relogio::time_point> recentes;
  std::optional<Relogio::time_point> ultimo;
  int64_t leituras = 0, quadros = 0, ruins = 0;
  {
    Tela tela(saida, terminal);
    try {
      while (!interrompido && (c.contagem == 0 || leituras < c.contagem)) {
        const std::string peso = balanca.lePorta();
        const auto agora = Relogio::now();
        ++leituras;
        std::string linha;
        const std::string desde = ultimo ? segundos(agora - *ultimo) : std::string("-");
        if (peso.empty()) {
          // A reading without a frame: no answer, a broken or garbled frame,
          // a device gone. The library says which when it can.
          ++ruins;
          const std::string porque = balanca.motivo();
          linha = "no weight (" + visivel(porque.empty() ? "no answer from " + porta : porque) + ")";
        } else {
          ++quadros;
          ultimo = agora;
          recentes.push_back(agora);
          linha = "weight \"" + visivel(peso) + "\"";
        }
        while (!recentes.empty() && agora - recentes.front() > kJanela) recentes.pop_front();
        const double janela =
            std::chrono::duration<double>(std::min<Relogio::duration>(agora - inicio, kJanela)).count();
        char fps[32];
        std::snprintf(fps, sizeof fps, "%.1f", janela > 0 ? static_cast<double>(recentes.size()) / janela : 0.0);
        tela.mostra(linha + "  since last frame " + desde + "  " + fps + " frames/s  bad " + std::to_string(ruins));
      }
    } catch (...) {
      try {
        balanca.fechaPorta();
      } catch (...) {
      }
      throw;
    }
    balanca.fechaPorta();
  }
  saida << "stopped after " << leituras << " readings: " << quadros << " frames, " << ruins << " bad\n";
  return 0;
}

}  // namespace cli
