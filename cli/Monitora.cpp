// gravex monitor: the wire as it is. The path opened, every byte shown as it
// comes with frames marked (cli/VistaDoMonitor.h), the path opened again when
// it drops, until Ctrl-C.
#include <CLI/CLI.hpp>

#include <chrono>
#include <memory>
#include <ostream>
#include <thread>

#include "cli/AgrupadorDeBytes.h"
#include "cli/Comando.h"
#include "cli/Interrupcao.h"
#include "cli/MonitoraRemota.h"
#include "cli/Opcoes.h"
#include "cli/VistaDoMonitor.h"
#include "gravexlib/AbreCanal.h"
#include "gravexlib/protocolos/Protocolo.h"
#include "platform/Texto.h"
#include "platform/Traducao.h"

namespace cli {

namespace {

using Relogio = std::chrono::steady_clock;
// Short waits, so that Ctrl-C is seen at once whatever the path.
constexpr auto kFatia = std::chrono::milliseconds(100);
// After a failed open or a lost path, the next open attempt waits this long. In the meantime the
// loop sleeps in kFatia steps, so Ctrl-C is still noticed.
constexpr auto kNovaTentativa = std::chrono::milliseconds(500);
// Deadline for each open attempt, counted from the moment of the attempt.
constexpr auto kPrazoDeConexao = std::chrono::milliseconds(gravexlib::kPrazoDeConexaoMs);

// What a monitor that heard nothing says of a scale that speaks only when
// asked: monitor sends nothing, read and watch ask.
std::string soEscuta(const gravexlib::AlvoDoCanal& alvo) {
  // An empty request means the protocol never asks the scale for anything, so there is no reason
  // to give a hint.
  const std::string pedido = protocolos::pedidoDe(alvo.destino.protocolo);
  if (pedido.empty()) return "";
  return platform::formata(_("monitor only listens and sends nothing; a scale of protocol %s that speaks only when "
                             "asked says nothing here: 'gravex read --port %s' or 'gravex watch --port %s' asks it"),
                           alvo.destino.protocolo.protocolo->nome, alvo.nome, alvo.nome);
}

// The first open is outside any try, so a path that cannot be opened at the start throws out of
// monitora. Only later opens are retried.
int monitora(const gravexlib::AlvoDoCanal& alvo, std::ostream& saida, bool terminal) {
  Interrupcao interrupcao;
  const auto inicio = Relogio::now();
  auto canal = gravexlib::abreCanal(alvo.destino, Relogio::now() + kPrazoDeConexao);
  // Groups incoming bytes into display lines, split by the line's silence gap or by
  // kBytesPorLinha, and finds frames with the protocol's marker.
  AgrupadorDeBytes grupos(silencioDaLinha(alvo.destino.linha), VistaDoMonitor::kBytesPorLinha,
                          gravexlib::marcadorDeQuadros(alvo.destino));
  VistaDoMonitor vista(saida, terminal, gravexlib::descricaoDoAlvo(alvo));
  // Prints a group's bytes and then each frame found in it, all stamped with the group's start
  // time.
  const auto mostra = [&vista](const AgrupadorDeBytes::Grupo& g) {
    vista.bytes(g.inicio, g.bytes);
    for (const auto& q : g.quadros) vista.quadro(g.inicio, q);
  };
  std::string vindos;
  // Records whether any byte arrived during the whole run, which decides whether the closing hint
  // is printed.
  bool veioAlgo = false;
  auto proximaTentativa = Relogio::now();
  // A reader of our output that went away (| head) ends the watch as Ctrl-C
  // does: the path let go before we end.
  while (!interrupcao.pedida() && saida) {
    // Reconnect branch: it only tries again once proximaTentativa has passed.
    if (!canal) {
      if (Relogio::now() < proximaTentativa) {
        std::this_thread::sleep_for(kFatia);
        continue;
      }
      try {
        canal = gravexlib::abreCanal(alvo.destino, Relogio::now() + kPrazoDeConexao);
        vista.aviso(Relogio::now() - inicio, platform::formata(_("back: %s"), canal->descricao()));
      } catch (const std::exception&) {
        // A failed reopen is silent and simply schedules the next attempt.
        proximaTentativa = Relogio::now() + kNovaTentativa;
      }
      continue;
    }
    // Wakes at the end of the slice or at the group's silence deadline, whichever comes first. For
    // example, if a group's silence ends in 40 ms, the wait lasts 40 ms instead of 100.
    auto ate = Relogio::now() + kFatia;
    if (const auto quieto = grupos.prazo()) ate = std::min(ate, inicio + *quieto);
    const auto espera = canal->aguardaBytes(ate);
    // A timeout with no new bytes closes any group that has been quiet long enough.
    if (espera == gravexlib::Espera::Prazo) {
      if (const auto g = grupos.quieto(Relogio::now() - inicio)) mostra(*g);
      continue;
    }
    vindos.clear();
    // Any wait result other than Pronto counts as a lost path, and so does a recolhe that fails.
    const bool vivo = espera == gravexlib::Espera::Pronto && canal->recolhe(vindos);
    const auto quando = Relogio::now() - inicio;
    veioAlgo = veioAlgo || !vindos.empty();
    // A single batch of bytes can complete several groups.
    for (const auto& g : grupos.recebe(vindos, quando)) mostra(g);
    if (!vivo) {
      // The open group is flushed before the loss notice, so the last bytes appear above the
      // notice.
      if (const auto g = grupos.esvazia()) mostra(*g);
      vista.aviso(quando, platform::formata(_("lost: %s (opened again when it is back)"), canal->descricao()));
      // An empty canal sends the next iteration into the reconnect branch.
      canal.reset();
      proximaTentativa = Relogio::now() + kNovaTentativa;
    }
  }
  // The path is released before the last group is flushed and the view is closed.
  canal.reset();
  if (const auto g = grupos.esvazia()) mostra(*g);
  vista.encerra();
  // The hint is printed only when nothing at all arrived and the protocol asks for its weights.
  if (!veioAlgo)
    if (const std::string nota = soEscuta(alvo); !nota.empty()) saida << nota << '\n' << std::flush;
  return 0;
}

// The `gravex monitor` subcommand: either a local path, or a service port through MonitorRemoto.
class ComandoMonitora : public Comando {
 public:
  explicit ComandoMonitora(CLI::App& app) : nome_(nomeDoComando(app)) {
    descreve(app, _("gravex monitor PORT|DEVICE|ADDRESS [--baud N] [--format 8N1]\n"
               "               [--protocol NAME]"),
             _("Shows every byte that comes from the scale as it comes, with the time since\n"
               "the start, in hex and as text, and marks the frames the protocol finds.\n"
               "Sends nothing. On a terminal the lines scroll under a status line; down a\n"
               "pipe plain lines. A path that drops is opened again. Ctrl-C stops it.\n"
               "PORT|DEVICE|ADDRESS is COM1, /dev/ttyUSB0, tcp://HOST:PORT or\n"
               "rfc2217://HOST:PORT.\n"));
    opcao(app, "--baud", baud_, "N", _("the baud rate (default: the mapping's, else 9600)"));
    opcao(app, "--format", formato_, "8N1", _("data bits, parity, stop bits (default: the mapping's)"));
    opcao(app, "--protocol", protocolo_, _("NAME"), _("the framing whose frames are marked (default: the\nmapping's)"));
    palavras_.acrescenta(app);
    remoto_.acrescenta(app);
  }

  // Remote mode is chosen by --url or by --port. MonitorRemoto::confere is told whether any local
  // path or option was given beside it.
  void confere() override {
    if (remoto_.dado() || remoto_.porta)
      return remoto_.confere(nome_, palavras_.lista.empty() && !baud_ && !formato_ && !protocolo_);
    if (palavras_.lista.empty()) throw UsoErrado(nome_, _("give the port, device or address to monitor, such as COM1"));
    palavras_.semMaisQue(nome_, 1);
    if (baud_) {
      // A baud rate from 1 to 4,000,000 is accepted, and text that is not a number is refused.
      const auto n = platform::inteiro(*baud_, 1, 4000000);
      if (!n) throw UsoErrado(nome_, platform::formata(_("--baud takes a baud rate such as 9600, got '%s'"), *baud_));
      baudN_ = static_cast<int>(*n);
    }
  }

  int executa(const Saida& s) override {
    if (remoto_.dado()) return remoto_.executa(s);
    // baudN_ and the optional format and protocol override what the mapping holds for the named
    // port.
    return monitora(gravexlib::alvoDoCanal(palavras_.lista.front(), baudN_, formato_, protocolo_), s.saida,
                    s.terminal);
  }

 private:
  std::string nome_;
  // Raw option texts, as CLI11 fills them.
  std::optional<std::string> baud_, formato_, protocolo_;
  // The baud rate after confere has checked it, and unset when --baud was not given.
  std::optional<int> baudN_;
  Palavras palavras_;
  MonitorRemoto remoto_;
};

}  // namespace

// Factory that builds the monitor subcommand on the CLI11 app it is given.
std::unique_ptr<Comando> criaMonitora(CLI::App& app) { return std::make_unique<ComandoMonitora>(app); }

}  // namespace cli
