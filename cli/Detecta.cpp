// gravex detect: the sweep of line settings and protocols on one port, with
// its progress on a terminal, the mapping line it found (written with
// --write by map's rules), the frames seen and how sure; or what was tried
// and seen.
#include <CLI/CLI.hpp>

#include <chrono>
#include <ostream>

#include <nlohmann/json.hpp>

#include "cli/Comando.h"
#include "cli/DetectaTodas.h"
#include "cli/Interrupcao.h"
#include "cli/Mapa.h"
#include "cli/Opcoes.h"
#include "gravexlib/AbreCanal.h"
#include "gravexlib/DeteccaoNoAlvo.h"
#include "gravexlib/portas/EdicaoMapeamento.h"
#include "platform/Traducao.h"
#include "platform/Visivel.h"

namespace cli {

namespace {

using gravexlib::palavrasDoAchado;
using gravexlib::textoDaLinha;

// Width of the progress bar on a terminal, in characters between the brackets.
constexpr int kLarguraDaBarra = 24;

// Lowercase hex, one pair per byte separated by spaces: the bytes 0x02 and 0xAB give '02 ab'.
std::string hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (!s.empty()) s += ' ';
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

using platform::visivel;

struct PedidoDeDeteccao {
  std::string onde;                    // PORT|DEVICE|ADDRESS
  std::optional<std::string> escreve;  // --write COMn
  bool sistema = false;
  bool json = false;
  bool todas = false;  // --all: every serial port at once
};

// Runs the sweep on the target with Ctrl-C as its stop, then prints the result as JSON or text;
// returns 1 when nothing was found, else 0, or with --write what mudaMapa returns.
int detecta(const PedidoDeDeteccao& c, std::ostream& saida, std::ostream& erros, bool terminal) {
  const auto alvo = gravexlib::alvoDoCanal(c.onde);
  Interrupcao interrupcao;
  std::function<void(const gravexlib::Progresso&)> progresso;
  if (terminal && !c.json)
    progresso = [&](const gravexlib::Progresso& p) {
      // Filled cells are passo x 24 / total, with the divisor at least 1: at passo 3 of 12 the bar
      // has 6 '#' and 18 '.', and the counter shows 4/12.
      const std::size_t cheios = (p.passo * kLarguraDaBarra) / std::max<std::size_t>(p.total, 1);
      // A carriage return plus the clear-to-end-of-line escape overwrites the previous update in
      // place.
      saida << "\r\x1b[K[" << std::string(cheios, '#') << std::string(kLarguraDaBarra - cheios, '.') << "] "
            << p.passo + 1 << "/" << p.total << "  " << textoDaLinha(p.linha) << "  " << p.fase << std::flush;
    };
  const auto d = gravexlib::detectaNoAlvo(alvo, [&] { return interrupcao.pedida(); }, progresso);
  // The last progress line is erased so the results start on a clean line.
  if (progresso) saida << "\r\x1b[K" << std::flush;

  // The port name the line is for: the one given, --write's, else COM1.
  const bool nomeDePorta = alvo.nome != alvo.destino.dispositivo;
  const std::string porta = c.escreve.value_or(nomeDePorta ? alvo.nome : "COM1");
  std::string linha;
  if (d.linha) {
    std::string erro;
    // When the line cannot be built, the error text takes its place, so that is what is printed as
    // the mapping.
    linha = portas::linhaDeMapeamento(porta, palavrasDoAchado(alvo, d), erro).value_or(erro);
  }

  if (c.json) {
    // Found and interrupted are always present; the setting, protocol, certainty and frames appear
    // only when something was found.
    nlohmann::ordered_json j{{"found", d.linha.has_value()}, {"interrupted", d.interrompida}};
    if (d.linha) {
      j["mapping"] = linha;
      j["baud"] = d.linha->baud;
      j["format"] = std::to_string(d.linha->bitsDeDados) + d.linha->paridade + std::to_string(d.linha->bitsDeParada);
      j["protocol"] = d.protocolo->nome;
      j["sent_by_itself"] = d.ouvido;
      j["certainty"] = gravexlib::certeza(d);
      auto quadros = nlohmann::json::array();
      for (const auto& q : d.quadros) quadros.push_back({{"raw", hex(q.bruto)}, {"weight", protocolos::textoDoPeso(q)}});
      j["frames"] = quadros;
    }
    // Every setting tried is listed, whether or not one was found.
    auto tentativas = nlohmann::json::array();
    for (const auto& [l, visto] : d.tentativas) tentativas.push_back({{"setting", textoDaLinha(l)}, {"seen", visto}});
    j["tried"] = tentativas;
    saida << platform::jsonVisivel(j.dump()) << '\n';
  } else if (d.linha) {
    saida << _("found: ") << visivel(linha) << '\n' << _("frames seen:\n");
    for (const auto& q : d.quadros)
      saida << "  " << hex(q.bruto) << "  (" << visivel(protocolos::textoDoPeso(q)) << ")\n";
    saida << gravexlib::certeza(d) << '\n';
  } else {
    // Nothing found: the target and what each tried setting showed, with the cable advice left out
    // when Ctrl-C stopped the sweep.
    saida << (d.interrompida ? _("stopped; nothing found on ") : _("nothing found on ")) << visivel(gravexlib::descricaoDoAlvo(alvo))
          << _(". Tried:\n");
    for (const auto& [l, visto] : d.tentativas) saida << "  " << textoDaLinha(l) << "  " << visivel(visto) << '\n';
    if (!d.interrompida)
      saida << _("Check the cable and the scale's power; a scale that only prints on a key press: press it "
                 "during detection, or run gravex monitor.\n");
  }
  // No mapping is written when nothing was found, and exit code 1 is given even after Ctrl-C.
  if (!d.linha) return 1;
  if (c.escreve) return mudaMapa(*c.escreve, palavrasDoAchado(alvo, d), c.sistema, saida, erros);
  return 0;
}

class ComandoDetecta : public Comando {
 public:
  explicit ComandoDetecta(CLI::App& app) : nome_(nomeDoComando(app)) {
    descreve(app, _("gravex detect PORT|DEVICE|ADDRESS [--write COMn [--system]] [--json]"),
             _("Finds how the scale speaks: first it listens (a scale that sends by itself\n"
               "gives its frames away), then asks with each protocol's request, most\n"
               "likely settings first (9600 8N1, 4800, 2400 7E1, ... up to 115200). It\n"
               "stops at the first setting where a protocol reads two frames that agree,\n"
               "and prints the mapping line, the frames seen and how sure; else what it\n"
               "tried and saw there (exit code 1). Ctrl-C stops it.\n"));
    opcao(app, "--write", escreve_, "COMn", _("also map COMn by that line, as 'gravex map' does"));
    // --system only chooses which file --write changes, so confere refuses it without --write.
    app.add_flag("--system", pedido_.sistema, _("with --write: the computer's file,\n/etc/gravex/Gravex.conf"))
        ->group(grupoGeral());
    app.add_flag("--all", pedido_.todas, _("every serial port of the computer at once: which\nscale is where"))
        ->group(grupoGeral());
    opcaoJson(app, pedido_.json, _("one JSON object instead"));
    palavras_.acrescenta(app);
  }

  void confere() override {
    // With --all no port or --write is accepted, and the single-port checks below are skipped.
    if (pedido_.todas) {
      if (!palavras_.lista.empty() || escreve_) throw UsoErrado(nome_, _("--all takes no port and no --write"));
      return;
    }
    if (palavras_.lista.empty())
      throw UsoErrado(nome_, _("give the port, device or address to detect on, such as /dev/ttyUSB0"));
    palavras_.semMaisQue(nome_, 1);
    pedido_.onde = palavras_.lista.front();
    // An empty --write value is refused here, so mudaMapa never gets an empty name.
    if (escreve_ && escreve_->empty()) throw UsoErrado(nome_, _("--write needs a port name such as COM1"));
    pedido_.escreve = escreve_;
    if (pedido_.sistema && !escreve_) throw UsoErrado(nome_, _("--system goes with --write"));
  }

  int executa(const Saida& s) override {
    // --all goes to the multi-port sweep, which takes no --write and no error stream.
    return pedido_.todas ? detectaTodas(pedido_.json, s.saida, s.terminal) : detecta(pedido_, s.saida, s.erros, s.terminal);
  }

 private:
  std::string nome_;
  std::optional<std::string> escreve_;
  PedidoDeDeteccao pedido_;
  Palavras palavras_;
};

}  // namespace

std::unique_ptr<Comando> criaDetecta(CLI::App& app) { return std::make_unique<ComandoDetecta>(app); }

}  // namespace cli
