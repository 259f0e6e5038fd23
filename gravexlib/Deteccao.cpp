#include "gravexlib/Deteccao.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "gravexlib/Backend.h"
#include "platform/Traducao.h"

namespace gravexlib {

namespace {

using Relogio = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Never more than this at once, so that Ctrl-C is seen at once.
constexpr auto kFatia = milliseconds(50);
// The longest frame of the protocols tried, in bytes, for the waits.
constexpr int kQuadroLongo = 24;
// How late a scale may start its answer after the request has crossed.
constexpr auto kLatencia = milliseconds(80);
// The shortest pause between a self-sending scale's frames that ends a
// burst of bytes: longer than a sender's stall in the middle of a frame.
constexpr auto kPausa = milliseconds(50);
// A scale that sends this much unasked is talking by itself: asking it
// at this setting adds nothing but time.
constexpr std::size_t kFalaSozinha = 8;

// The time `bytes` take on the wire at `baud` (10 or 11 bits a byte).
Relogio::duration noFio(int bytes, const LinhaSerial& l) {
  const int bits = 1 + l.bitsDeDados + (l.paridade == 'N' ? 0 : 1) + l.bitsDeParada;
  return std::chrono::duration_cast<Relogio::duration>(std::chrono::duration<double>(
      static_cast<double>(bytes) * bits / std::max(l.baud, 1)));
}

// The shape of a frame: digits, signs and spaces stand for any of them.
std::string forma(std::string_view bruto) {
  std::string f(bruto);
  for (char& c : f) {
    if (c >= '0' && c <= '9') c = '9';
    else if (c == '+' || c == '-' || c == ' ') c = '_';
  }
  return f;
}

// The loosest rules (a text as sent, a printed line) take almost any bytes
// between their ends: for detection their text must look like a weight,
// printable and with a digit, and not be a lone byte or two that noise
// forms at once.
bool pareceUmPeso(std::string_view bruto) {
  while (!bruto.empty() && (bruto.front() == '\x02')) bruto.remove_prefix(1);
  while (!bruto.empty() && (bruto.back() == '\x03' || bruto.back() == '\r' || bruto.back() == '\n'))
    bruto.remove_suffix(1);
  if (bruto.size() < 4) return false;
  bool digito = false;
  for (char c : bruto) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || b >= 0x7F) return false;
    digito = digito || (c >= '0' && c <= '9');
  }
  return digito;
}

}  // namespace

const std::vector<LinhaSerial>& linhasATentar() {
  static const std::vector<LinhaSerial> linhas = [] {
    std::vector<LinhaSerial> v{
        // Every baud rate once first, by how common it is on scales; then the
        // other framings at the common rates.
        {9600, 8, 'N', 1},  {4800, 8, 'N', 1},  {2400, 7, 'E', 1},  {19200, 8, 'N', 1},
        {1200, 8, 'N', 1},  {38400, 8, 'N', 1}, {57600, 8, 'N', 1}, {115200, 8, 'N', 1},
        {9600, 7, 'E', 1},  {2400, 8, 'N', 1},  {4800, 7, 'E', 1},  {1200, 7, 'E', 1},
        {19200, 7, 'E', 1}, {9600, 7, 'O', 1}};
    // Then the settings a protocol's scales often use that these lack.
    for (const auto* p : protocolosATentar())
      for (const LinhaSerial& l : p->linhas)
        if (std::find(v.begin(), v.end(), l) == v.end()) v.push_back(l);
    return v;
  }();
  return linhas;
}

const std::vector<const protocolos::Protocolo*>& protocolosATentar() {
  static const std::vector<const protocolos::Protocolo*> lista = [] {
    std::vector<const protocolos::Protocolo*> v;
    for (const auto* p : protocolos::protocolos())
      if (p->precedencia > 0) v.push_back(p);
    std::stable_sort(v.begin(), v.end(), [](const auto* a, const auto* b) { return a->precedencia > b->precedencia; });
    return v;
  }();
  return lista;
}

bool quadrosConcordam(const protocolos::Protocolo& protocolo, const protocolos::Leitura& a,
                      const protocolos::Leitura& b) {
  if (a.estado == protocolos::Estado::Ilegivel || b.estado == protocolos::Estado::Ilegivel) return false;
  if (a.bruto.size() != b.bruto.size() || a.unidade != b.unidade || a.peso.has_value() != b.peso.has_value())
    return false;
  if (a.peso && a.peso->casas != b.peso->casas) return false;
  // Frames a checksum vouches for: their status and checksum bytes change
  // with the weight, so only their length and reading are compared.
  return protocolo.soma != protocolos::Soma::Nenhuma || forma(a.bruto) == forma(b.bruto);
}

Avaliador::Avaliador() {
  for (const auto* p : protocolosATentar()) {
    protocolos::Configuracao c;
    c.protocolo = p;
    candidatos_.push_back({protocolos::Analisador(*p, c), {}});
  }
}

namespace {

// The bytes scale protocols send: text, the frames' control bytes, a
// checksum now and then; anything else is rare in a frame.
bool doTexto(char c) {
  const auto b = static_cast<uint8_t>(c);
  if (b >= 0x20 && b < 0x7F) return true;
  return b == 0x02 || b == 0x03 || b == 0x05 || b == 0x06 || b == '\n' || b == '\r' || b == 0x15;
}

}  // namespace

void Avaliador::recebe(std::string_view bytes) {
  bytes_ += bytes.size();
  foraDoTexto_ += static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), [](char c) { return !doTexto(c); }));
  for (auto& c : candidatos_) c.analisador.recebe(bytes);
  colhe();
}

void Avaliador::silencio() {
  for (auto& c : candidatos_) c.analisador.silencio();
  colhe();
}

void Avaliador::colhe() {
  for (auto& c : candidatos_)
    for (auto& l : c.analisador.tomaLeituras()) {
      if (c.analisador.protocolo().regraSolta && !pareceUmPeso(l.bruto)) continue;
      if (l.resposta) continue;
      c.quadros.push_back(std::move(l));
    }
}

std::optional<Avaliador::Achado> Avaliador::achado() const {
  for (const auto& c : candidatos_)
    for (std::size_t i = 1; i < c.quadros.size(); ++i)
      if (quadrosConcordam(c.analisador.protocolo(), c.quadros[i - 1], c.quadros[i]))
        return Achado{&c.analisador.protocolo(), {c.quadros[i - 1], c.quadros[i]}};
  return std::nullopt;
}

bool Avaliador::algumQuadro() const {
  return std::any_of(candidatos_.begin(), candidatos_.end(), [](const Candidato& c) { return !c.quadros.empty(); });
}

std::size_t Avaliador::quadros() const {
  std::size_t n = 0;
  for (const auto& c : candidatos_) n += c.quadros.size();
  return n;
}

void Avaliador::recomeca() {
  bytes_ = 0;
  foraDoTexto_ = 0;
  for (auto& c : candidatos_) {
    c.analisador.recomeca();
    c.quadros.clear();
  }
}

namespace {

class Varredura {
 public:
  Varredura(Canal& canal, const OpcoesDeDeteccao& opcoes) : canal_(canal), opcoes_(opcoes) {}

  bool interrompida() const { return opcoes_.interrompida && opcoes_.interrompida(); }

  // Waits, keeping nothing, until the line has been quiet as long as a
  // slow scale's pause (at most 300 ms): the tail of an answer at the last
  // setting, or to the last request, is not read as the start of the next.
  void acalma() {
    const auto pausa = milliseconds(20) + noFio(4, LinhaSerial{1200, 8, 'N', 1});
    const auto limite = Relogio::now() + milliseconds(300);
    std::string resto;
    while (!interrompida() && chegou_) {
      const auto agora = Relogio::now();
      if (agora - ultimoByte_ >= pausa || agora >= limite) break;
      const Espera e = canal_.aguardaBytes(std::min(limite, ultimoByte_ + pausa));
      if (e == Espera::Perdido) throw FalhaAbertura(canal_.descricao() + _(" went away during detection"));
      if (e != Espera::Pronto) continue;
      resto.clear();
      if (!canal_.recolhe(resto)) throw FalhaAbertura(canal_.descricao() + _(" went away during detection"));
      inundado_ = inundado_ || canal_.inundado();
      if (!resto.empty()) ultimoByte_ = Relogio::now();
    }
  }

  // How long to take what comes at one setting.
  struct Janela {
    Relogio::time_point prazo;  // the end at the latest
    // An answer: it ends when the line goes quiet after it.
    bool ateSilencio = false;
    // Nothing by then: nothing is coming.
    std::optional<Relogio::time_point> primeiroByte;
    // This many bytes without a find: the setting is wrong (at the right
    // one they would have held two frames).
    std::size_t bastam = SIZE_MAX;
    // A scale sending by itself: a burst of bytes wholly at this setting
    // (after a quiet line) that ends without a frame shows a wrong setting.
    bool porRajada = false;
  };

  // Takes what comes in `janela`, until a find or Ctrl-C. A quiet line ends
  // a frame that may end there (an optional checksum not sent): the readers
  // are told each time, and listening goes on for the next frame.
  void colhe(Avaliador& avaliador, const Janela& janela, const LinhaSerial& linha) {
    const auto quieto = milliseconds(20) + noFio(4, linha);
    const auto inicio = Relogio::now();
    // Bytes are coming (the last at `ultimo`).
    bool chegando = false;
    Relogio::time_point ultimo{};
    std::optional<Relogio::time_point> achouEm;
    // The line was quiet at this setting, so the burst now coming is all
    // of it (the one at the change may have begun at the last setting).
    bool quietoAqui = false, rajadaInteira = false;
    std::size_t quadrosAntes = 0;
    // When a whole burst that made no frame ended: the setting is left only
    // after a pause between frames, not at a sender's stall in a frame.
    bool rajadaVazia = false;
    Relogio::time_point fimDaVazia{};
    std::string bytes;
    while (!interrompida()) {
      const auto agora = Relogio::now();
      if (chegando && agora - ultimo >= quieto) {
        avaliador.silencio();
        if (janela.ateSilencio || avaliador.achado()) return;
        if (janela.porRajada && rajadaInteira && avaliador.quadros() == quadrosAntes) {
          rajadaVazia = true;
          fimDaVazia = ultimo;
        }
        chegando = false;
        quietoAqui = true;
      }
      const auto pausa = std::max<Relogio::duration>(quieto, kPausa);
      if (rajadaVazia && agora - fimDaVazia >= pausa) return;
      if (agora >= janela.prazo) break;
      if (avaliador.bytes() == 0 && janela.primeiroByte && agora >= *janela.primeiroByte) break;
      // A find: a little longer, so that a narrower rule whose frame ends
      // a byte later (command's LF after line's CR) is heard too.
      if (achouEm && agora - *achouEm >= quieto) break;
      if (!achouEm && avaliador.bytes() >= janela.bastam) break;
      auto ate = std::min(janela.prazo, agora + kFatia);
      if (chegando) ate = std::min(ate, ultimo + quieto);
      if (achouEm) ate = std::min(ate, *achouEm + quieto);
      if (avaliador.bytes() == 0 && janela.primeiroByte) ate = std::min(ate, *janela.primeiroByte);
      if (rajadaVazia) ate = std::min(ate, fimDaVazia + pausa);
      const Espera e = canal_.aguardaBytes(ate);
      if (e == Espera::Perdido) throw FalhaAbertura(canal_.descricao() + _(" went away during detection"));
      if (e != Espera::Pronto) continue;
      bytes.clear();
      const bool vivo = canal_.recolhe(bytes);
      inundado_ = inundado_ || canal_.inundado();
      if (!bytes.empty()) {
        if (rajadaVazia) {
          rajadaVazia = false;  // a short pause: the same burst goes on
        } else if (!chegando) {
          quietoAqui = quietoAqui || Relogio::now() - inicio >= quieto;
          rajadaInteira = quietoAqui;
          quadrosAntes = avaliador.quadros();
        }
        avaliador.recebe(bytes);
        ultimo = Relogio::now();
        chegando = true;
        chegou_ = true;
        ultimoByte_ = ultimo;
        if (!achouEm && avaliador.achado()) achouEm = ultimo;
      }
      if (!vivo) throw FalhaAbertura(canal_.descricao() + _(" went away during detection"));
    }
    avaliador.silencio();
  }

  // Bytes came faster than they could be read since the last call.
  bool tomaInundacao() { return std::exchange(inundado_, false); }

 private:
  Canal& canal_;
  const OpcoesDeDeteccao& opcoes_;
  bool chegou_ = false;  // any byte yet, the last at ultimoByte_
  bool inundado_ = false;
  Relogio::time_point ultimoByte_{};
};

std::string resumo(std::size_t bytes, bool algumQuadro, bool inundado) {
  if (inundado) return _("bytes without a frame faster than they can be read (a flood)");
  if (bytes == 0) return _("nothing came");
  if (algumQuadro) return std::to_string(bytes) + _(" bytes, frames that did not agree");
  return std::to_string(bytes) + _(" bytes, no frame");
}

}  // namespace

Deteccao detecta(Canal& canal, const OpcoesDeDeteccao& opcoes) {
  Deteccao d;
  d.semLinha = !opcoes.ajustaLinha;
  const std::vector<LinhaSerial> linhas =
      opcoes.ajustaLinha ? linhasATentar() : std::vector<LinhaSerial>{LinhaSerial{}};
  // The requests, each once, in the order of the protocols that use them.
  std::vector<std::pair<std::string, std::string>> pedidos;  // bytes, the protocols' names
  for (const auto* p : protocolosATentar()) {
    if (p->pedidoPadrao.empty()) continue;
    auto it = std::find_if(pedidos.begin(), pedidos.end(), [&](const auto& x) { return x.first == p->pedidoPadrao; });
    if (it == pedidos.end()) pedidos.emplace_back(std::string(p->pedidoPadrao), std::string(p->nome));
    else it->second += ", " + std::string(p->nome);
  }
  Varredura varredura(canal, opcoes);
  bool escuta = true;
  for (std::size_t i = 0; i < linhas.size(); ++i) {
    const LinhaSerial& linha = linhas[i];
    // The waits go by the line's rate; behind a raw TCP path the rate is
    // the device server's, unknown: the slowest tried.
    const LinhaSerial lenta{1200, 8, 'N', 1};
    const LinhaSerial ritmo = opcoes.ajustaLinha ? linha : lenta;
    const auto avisa = [&](const std::string& fase) {
      if (opcoes.progresso) opcoes.progresso({i, linhas.size(), linha, fase});
    };
    if (varredura.interrompida()) {
      d.interrompida = true;
      return d;
    }
    if (opcoes.ajustaLinha) {
      canal.ajustaLinha(linha);
      if (opcoes.aposAjuste.count() > 0) std::this_thread::sleep_for(opcoes.aposAjuste);
    }
    canal.descarta();
    Avaliador ouvido, pedido;
    bool algumQuadro = false;
    std::size_t vistos = 0;  // bytes that came at this setting
    const auto encontra = [&](const Avaliador& a, bool porSi) {
      const auto achado = a.achado();
      if (!achado) return false;
      d.linha = linha;
      d.protocolo = achado->protocolo;
      d.quadros = achado->quadros;
      d.ouvido = porSi;
      d.tentativas.emplace_back(linha, _("found"));
      return true;
    };
    // A scale that sends by itself sends at every setting, garbled or not:
    // once the first setting heard nothing, listening again is no use.
    if (escuta) {
      avisa(_("listening"));
      Varredura::Janela janela;
      janela.prazo = Relogio::now() + std::max<Relogio::duration>(milliseconds(400), noFio(2 * kQuadroLongo, ritmo) +
                                                                                          milliseconds(250));
      // Partly a frame, two whole ones and noise between: past that, the
      // rate is wrong.
      janela.bastam = 4 * kQuadroLongo;
      janela.porRajada = true;
      varredura.colhe(ouvido, janela, ritmo);
      if (encontra(ouvido, true)) return d;
      algumQuadro = ouvido.algumQuadro();
      vistos += ouvido.bytes();
      if (i == 0 && ouvido.bytes() == 0) escuta = false;
    }
    const bool falaSozinha = ouvido.bytes() >= kFalaSozinha;
    for (std::size_t k = 0; k < pedidos.size() && !falaSozinha; ++k) {
      const auto& [bytes, nomes] = pedidos[k];
      avisa(_("asking (") + nomes + ")");
      vistos += pedido.bytes();
      pedido.recomeca();
      // Two answers are needed: ask again while the first looks like a frame.
      for (int vez = 0; vez < 3 && !varredura.interrompida(); ++vez) {
        varredura.acalma();
        canal.descarta();
        const auto agora = Relogio::now();
        Varredura::Janela janela;
        janela.ateSilencio = true;
        // Once it has begun it is taken to its end at the slowest rate: a
        // scale at another rate answers at its own pace, garbled, and what
        // is left of it would spill into the next setting.
        janela.prazo = agora + kLatencia + noFio(static_cast<int>(bytes.size()) + kQuadroLongo, lenta) * 3 / 2;
        // An answer starts within the latency once the request has crossed.
        janela.primeiroByte = agora + kLatencia + noFio(static_cast<int>(bytes.size()) + 2, ritmo);
        if (canal.envia(bytes, janela.prazo) == Espera::Perdido)
          throw FalhaAbertura(canal.descricao() + _(" went away during detection"));
        varredura.colhe(pedido, janela, ritmo);
        if (encontra(pedido, false)) return d;
        if (!pedido.algumQuadro()) break;
      }
      algumQuadro = algumQuadro || pedido.algumQuadro();
      if (varredura.interrompida()) break;
      // An answer garbled by another rate, with no frame in it: this is the
      // request the scale answers, and it is asked first from now on; the
      // others, here, would only be answered garbled too, if at all. (The
      // tail of a slow scale's answer at the setting before may come ahead
      // of a good frame: that frame is asked for again.)
      if (pedido.embaralhado() && !pedido.algumQuadro()) {
        std::rotate(pedidos.begin(), pedidos.begin() + static_cast<std::ptrdiff_t>(k), pedidos.begin() + static_cast<std::ptrdiff_t>(k) + 1);
        break;
      }
    }
    d.tentativas.emplace_back(linha, resumo(vistos + pedido.bytes(), algumQuadro, varredura.tomaInundacao()));
  }
  d.interrompida = varredura.interrompida();
  return d;
}

std::string certeza(const Deteccao& d) {
  if (!d.linha) return "";
  const std::string como = d.ouvido ? _("two frames the scale sent by itself agree")
                                    : _("two answers to the request agree");
  return _("sure: ") + como + _(" and parse as ") + std::string(d.protocolo->nome) +
         (d.semLinha ? _(" (the line settings are the device server's own)") : "");
}

}  // namespace gravexlib
