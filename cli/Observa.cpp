// gravex watch: a live view of a scale for a technician checking a cable;
// Local, one port read over and over, or Remote, the readings a service
// sends its live page (cli/ObservaRemota.h).
#include <CLI/CLI.hpp>

#include <poll.h>

#include <chrono>
#include <ostream>

#include "cli/Comando.h"
#include "cli/Interrupcao.h"
#include "cli/ObservaRemota.h"
#include "cli/Opcoes.h"
#include "cli/Servico.h"
#include "cli/VistaAoVivo.h"
#include "gravexlib/Mapeamento.h"
#include "gravexlib/protocolos/Leitura.h"
#include "platform/LeituraLocal.h"
#include "platform/Texto.h"
#include "platform/Texto8Bits.h"
#include "platform/Traducao.h"
#include "scale/GravexExtensoes.h"

namespace cli {

namespace {

// A reading that fails at once (a device gone, a server away) is not tried
// again at once: the watch would spin. A pause this long still finds a
// device that comes back well within a second.
constexpr auto kPausaAposFalhaRapida = std::chrono::milliseconds(200);

// The protocol of `porta` by the mapping, when its scales must be asked for
// every weight: listening (mode 1) would wait in vain.
std::optional<std::string> protocoloQuePede(const std::string& porta) {
  const auto destino = gravexlib::resolve(*gravexlib::mapeamentoAtual(), porta);
  if (!destino || destino->simulada || !protocolos::precisaPedir(destino->protocolo)) return std::nullopt;
  return std::string(destino->protocolo.protocolo->nome);
}

// Opens the port once, reads until `contagem` readings (0: no end) or
// SIGINT/SIGTERM, closes it. 0 when a reading brought a weight (or none was
// made), 1 when every one failed; a port that does not open throws
// platform::Falha.
int observaLocal(const OpcoesDaBalanca::Valores& b, int64_t contagem, const Saida& s) {
  auto balanca = platform::BalancaLocal::vincula(b.biblioteca, s.diretorioPrograma);
  avisa(s.erros, balanca.avisos());
  Interrupcao interrupcao;
  balanca.abrePorta(b.porta, b.modelo, b.modo);

  VistaAoVivo vista(s.saida, s.terminal);
  try {
    // A reader of our output that went away (| head) ends it as Ctrl-C does.
    while (!interrupcao.pedida() && s.saida && (contagem == 0 || vista.leituras() < contagem)) {
      const auto inicio = std::chrono::steady_clock::now();
      const std::string peso = balanca.lePorta();
      if (!peso.empty()) {
        // Its characters by the 8-bit text rule, as read shows them.
        // and the state's words, where the protocol made them, in the user's language.
        const auto tipada = balanca.leituraTipada();
        const std::string utf8 = platform::paraUtf8(peso);
        vista.peso(tipada ? protocolos::textoNoIdioma(utf8, static_cast<protocolos::Estado>(tipada->estado)) : utf8);
      } else {
        // A reading without a frame: no answer, a broken or garbled frame,
        // a device gone. The library says which when it can.
        std::string porque = balanca.motivo();
        if (porque.empty()) porque = platform::formata(_("no answer from %s"), b.porta);
        // The path itself is gone (a device unplugged, a server away): said
        // apart, as the state the service reports too.
        if (const auto tipada = balanca.leituraTipada(); tipada && tipada->estado == GRAVEX_ESTADO_DESCONECTADA)
          porque = platform::formata(_("disconnected: %s"), porque);
        vista.semPeso(porque);
        const auto levou = std::chrono::steady_clock::now() - inicio;
        if (levou < kPausaAposFalhaRapida) {
          pollfd p{interrupcao.fd(), POLLIN, 0};
          poll(&p, 1,
               static_cast<int>(
                   std::chrono::duration_cast<std::chrono::milliseconds>(kPausaAposFalhaRapida - levou).count()));
        }
      }
    }
  } catch (...) {
    try {
      balanca.fechaPorta();
    } catch (...) {
    }
    throw;
  }
  balanca.fechaPorta();
  vista.encerra();
  return vista.soFalhas() ? 1 : 0;
}

class ComandoObserva : public Comando {
 public:
  explicit ComandoObserva(CLI::App& app) : nome_(nomeDoComando(app)) {
    descreve(app,
             _("gravex watch [--port COMn] [--model N] [--mode N] [--library FILE]\n"
               "             [--count N]\n"
               "gravex watch --url URL [--user NAME [--password-file FILE]] [--count N]"),
             _("A live view of a scale: the weight, the time since the previous weight,\n"
               "weights (frames) per second over the last 5 seconds and the readings that\n"
               "brought no weight (bad). On a terminal one line is redrawn; otherwise one\n"
               "line per reading. Ctrl-C stops it.\n"
               "\n"
               "Without --url it opens the port once and reads it over and over; Ctrl-C\n"
               "waits for the reading under way and closes the port.\n"
               "With --url it shows the readings that the service sends its live page, as\n"
               "often as the service's own --interval says, each with the service's number\n"
               "(#N). A service that is away or a stream that breaks counts as a bad\n"
               "reading, and the view goes on when the service is back.\n"));
    balanca_.acrescenta(app, 1);
    servico_.acrescenta(app);
    opcao(app, "--count", contagem_, "N", _("stop after N readings (default: until interrupted)"));
    palavras_.acrescenta(app);
  }

  void confere() override {
    palavras_.semMaisQue(nome_, 0);
    local_ = balanca_.confere(nome_, 1);
    // A scale that speaks only when asked is asked, unless --mode says otherwise.
    if (!servico_.dada()) protocoloQuePede_ = protocoloQuePede(local_.porta);
    if (protocoloQuePede_ && !balanca_.modo) local_.modo = 0;
    if (servico_.url && servico_.url->empty()) throw UsoErrado(nome_, _("--url needs a URL"));
    if (servico_.dada() && balanca_.algumaDada())
      throw UsoErrado(nome_, _("--url watches the scale the service is configured for: leave out --port, "
                               "--model, --mode and --library (see 'gravex config set')"));
    servico_.confere(nome_, false);
    if (contagem_) {
      const auto n = platform::inteiro(*contagem_, 1, INT64_MAX);
      if (!n) throw UsoErrado(nome_, platform::formata(_("--count takes a number of readings, got '%s'"), *contagem_));
      contagemN_ = *n;
    }
  }

  int executa(const Saida& s) override {
    if (servico_.dada()) return observaRemota(servico_.endereco(), contagemN_, s.saida, s.terminal);
    if (protocoloQuePede_ && local_.modo == 1)
      s.erros << "gravex: "
              << platform::formata(_("%s speaks %s, whose scales answer only when asked: --mode 1 waits in vain"),
                                   local_.porta, *protocoloQuePede_)
              << '\n';
    return observaLocal(local_, contagemN_, s);
  }

 private:
  std::string nome_;
  OpcoesDaBalanca balanca_;
  OpcoesDaBalanca::Valores local_;
  std::optional<std::string> protocoloQuePede_;
  OpcoesDoServico servico_;
  std::optional<std::string> contagem_;
  int64_t contagemN_ = 0;
  Palavras palavras_;
};

}  // namespace

std::unique_ptr<Comando> criaObserva(CLI::App& app) { return std::make_unique<ComandoObserva>(app); }

}  // namespace cli
