#include "gravexlib/Deteccao.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "gravexlib/Backend.h"
#include "gravexlib/protocolos/RespostasDeErro.h"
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
constexpr auto kPausa = milliseconds(80);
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
  recentes_.append(bytes);
  if (recentes_.size() > 256) recentes_.erase(0, recentes_.size() - 256);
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

bool Avaliador::leuQuadroDe(const protocolos::Protocolo& p) const {
  return std::any_of(candidatos_.begin(), candidatos_.end(),
                     [&](const Candidato& c) { return &c.analisador.protocolo() == &p && !c.quadros.empty(); });
}

std::size_t Avaliador::quadros() const {
  std::size_t n = 0;
  for (const auto& c : candidatos_) n += c.quadros.size();
  return n;
}

bool Avaliador::quadroComecado() const {
  return std::any_of(candidatos_.begin(), candidatos_.end(),
                     [](const Candidato& c) { return c.analisador.quadroComecado(); });
}

const protocolos::Protocolo* Avaliador::familiaDoErro() const {
  for (const auto& c : candidatos_)
    for (const std::string_view erro : protocolos::respostasDeErro(c.analisador.protocolo()))
      if (recentes_.find(erro) != std::string::npos) return &c.analisador.protocolo();
  return nullptr;
}

void Avaliador::recomeca() {
  recentes_.clear();
  bytes_ = 0;
  foraDoTexto_ = 0;
  for (auto& c : candidatos_) {
    c.analisador.recomeca();
    c.quadros.clear();
  }
}

namespace {

// A scale may pause inside a frame (a USB adapter's latency, a slow
// microcontroller): an answer half read is waited for this long.
constexpr auto kPausaNoQuadro = milliseconds(150);
// How late a busy scale (its display first) may answer: the patient pass.
constexpr auto kLatenciaPaciente = milliseconds(650);
// How long the patient pass listens for a scale that sends by itself only
// now and then (while its weight changes).
constexpr auto kEscutaPaciente = milliseconds(1700);
// XON first, for a scale that speaks only after it; then, before each
// request, CR LF, so that a scale that reads lines drops what earlier
// requests left in its input instead of answering an error to it.
constexpr std::string_view kXon = "\x11";
constexpr std::string_view kLimpaLinha = "\r\n";

class Varredura {
 public:
  Varredura(Canal& canal, const OpcoesDeDeteccao& opcoes) : canal_(canal), opcoes_(opcoes) {}

  bool interrompida() const { return opcoes_.interrompida && opcoes_.interrompida(); }
  bool algoChegou() const { return chegou_; }

  // Waits until the line has been quiet as long as a slow scale's pause
  // (at most 300 ms): the tail of an answer at the last setting, or to the
  // last request, is not read as the start of the next. What comes is
  // given to `avaliador` (an answer late at this setting) or dropped.
  void acalma(Avaliador* avaliador = nullptr) {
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
      if (resto.empty()) continue;
      ultimoByte_ = Relogio::now();
      if (avaliador) avaliador->recebe(resto);
    }
    if (avaliador) avaliador->silencio();
  }

  // Drops whatever comes for `quanto`: a late answer to the quick pass's
  // last request is not heard as a scale talking by itself.
  void deixaPassar(Relogio::duration quanto) {
    const auto ate = Relogio::now() + quanto;
    std::string resto;
    while (!interrompida() && Relogio::now() < ate) {
      const Espera e = canal_.aguardaBytes(std::min(ate, Relogio::now() + kFatia));
      if (e == Espera::Perdido) throw FalhaAbertura(canal_.descricao() + _(" went away during detection"));
      resto.clear();
      if (e == Espera::Pronto && !canal_.recolhe(resto))
        throw FalhaAbertura(canal_.descricao() + _(" went away during detection"));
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
    // What was sent: a 2-wire RS-485 adapter gives it back first.
    std::string_view eco;
  };

  // Takes what comes in `janela`, until a find or Ctrl-C. A quiet line ends
  // a frame that may end there (an optional checksum not sent): the readers
  // are told each time, and listening goes on for the next frame.
  void colhe(Avaliador& avaliador, const Janela& janela, const LinhaSerial& linha) {
    const auto quieto = milliseconds(20) + noFio(4, linha);
    const auto inicio = Relogio::now();
    std::string_view eco = janela.eco;
    std::string retido;  // bytes that may be the echo, until it is whole
    // Bytes are coming (the last at `ultimo`).
    bool chegando = false, veio = false;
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
        if (avaliador.achado()) return;
        // Bytes garbled by another rate end there: a frame start in them
        // is noise, not a pause.
        if (janela.ateSilencio && (!avaliador.quadroComecado() || avaliador.embaralhado())) return;
        if (janela.porRajada && rajadaInteira && avaliador.quadros() == quadrosAntes) {
          rajadaVazia = true;
          fimDaVazia = ultimo;
        }
        chegando = false;
        quietoAqui = true;
      }
      // An answer paused in the middle of a frame: its rest is waited for.
      if (janela.ateSilencio && veio && !chegando && agora - ultimo >= kPausaNoQuadro) return;
      const auto pausa = std::max<Relogio::duration>(quieto, kPausa);
      if (rajadaVazia && agora - fimDaVazia >= pausa) return;
      if (agora >= janela.prazo) break;
      // (The setting's reader may hold answers already: this window's count.)
      if (!veio && janela.primeiroByte && agora >= *janela.primeiroByte) break;
      // A find: a little longer, so that a narrower rule whose frame ends
      // a byte later (command's LF after line's CR) is heard too.
      if (achouEm && agora - *achouEm >= quieto) break;
      if (!achouEm && avaliador.bytes() >= janela.bastam) break;
      auto ate = std::min(janela.prazo, agora + kFatia);
      if (chegando) ate = std::min(ate, ultimo + quieto);
      else if (janela.ateSilencio && veio) ate = std::min(ate, ultimo + kPausaNoQuadro);
      if (achouEm) ate = std::min(ate, *achouEm + quieto);
      if (!veio && janela.primeiroByte) ate = std::min(ate, *janela.primeiroByte);
      if (rajadaVazia) ate = std::min(ate, fimDaVazia + pausa);
      const Espera e = canal_.aguardaBytes(ate);
      if (e == Espera::Perdido) throw FalhaAbertura(canal_.descricao() + _(" went away during detection"));
      if (e != Espera::Pronto) continue;
      bytes.clear();
      const bool vivo = canal_.recolhe(bytes);
      inundado_ = inundado_ || canal_.inundado();
      if (!bytes.empty()) {
        chegou_ = true;
        ultimoByte_ = Relogio::now();
      }
      // The echo of what was sent is no answer: held while it matches,
      // dropped once whole, given back where the bytes part from it (an
      // answer may begin as the request does: lf-status's LF).
      std::size_t ecoado = 0;
      while (ecoado < bytes.size() && !eco.empty() && bytes[ecoado] == eco.front()) {
        ++ecoado;
        eco.remove_prefix(1);
      }
      retido += bytes.substr(0, ecoado);
      bytes.erase(0, ecoado);
      if (eco.empty()) {
        retido.clear();
      } else if (!bytes.empty()) {
        bytes.insert(0, retido);
        retido.clear();
        eco = {};
      }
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
        chegando = veio = true;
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

// A request, the protocols that use it.
struct Pedido {
  std::string bytes, nomes;
};

// The protocol of highest precedence with a request that read a frame.
const protocolos::Protocolo* quemRespondeu(const Avaliador& a) {
  for (const auto* p : protocolosATentar())
    if (!p->pedidoPadrao.empty() && a.leuQuadroDe(*p)) return p;
  return nullptr;
}

// One sweep of the settings: the quick one (answers within kLatencia) or
// the patient one (late answers, a sender that is quiet now and then).
class Passada {
 public:
  Passada(Canal& canal, const OpcoesDeDeteccao& opcoes, Varredura& varredura, Deteccao& d, bool paciente)
      : canal_(canal), opcoes_(opcoes), varredura_(varredura), d_(d), paciente_(paciente) {
    for (const auto* p : protocolosATentar()) {
      if (p->pedidoPadrao.empty()) continue;
      auto it = std::find_if(pedidos_.begin(), pedidos_.end(), [&](const Pedido& x) { return x.bytes == p->pedidoPadrao; });
      if (it == pedidos_.end()) pedidos_.push_back({std::string(p->pedidoPadrao), std::string(p->nome)});
      else it->nomes += ", " + std::string(p->nome);
    }
  }

  // Every setting tried had bytes faster than they could be read: a flood,
  // no scale, and nothing for a patient pass.
  bool soInundacao() const { return soInundacao_; }

  // True when found (d_ filled).
  bool corre(const std::vector<LinhaSerial>& linhas) {
    for (std::size_t i = 0; i < linhas.size(); ++i) {
      if (varredura_.interrompida()) return false;
      if (emUmaLinha(linhas[i], i, linhas.size())) return true;
    }
    return false;
  }

 private:
  // CR LF before a request that a line ends (the scale reads lines), so
  // that junk before it is a line of its own.
  static std::string limpo(const std::string& pedido) {
    const bool porLinha = !pedido.empty() && (pedido.back() == '\r' || pedido.back() == '\n');
    return porLinha && pedido.front() != '\n' ? std::string(kLimpaLinha) + pedido : pedido;
  }

  // Every request at once, each after CR LF: one wait for all at a
  // setting; a scale answers its own and at most errors to the rest.
  std::string sonda() const {
    std::string s;
    for (const Pedido& p : pedidos_) s += std::string(kLimpaLinha) + p.bytes;
    return s;
  }

  Relogio::duration latencia() const { return paciente_ ? Relogio::duration(kLatenciaPaciente) : Relogio::duration(kLatencia); }

  // Sends `bytes` and takes the answer into `a`.
  void pergunta(const std::string& bytes, Avaliador& a, const LinhaSerial& ritmo) {
    const LinhaSerial lenta{1200, 8, 'N', 1};
    varredura_.acalma(&a);
    const auto agora = Relogio::now();
    Varredura::Janela janela;
    janela.ateSilencio = true;
    janela.eco = bytes;
    // Once it has begun it is taken to its end at the slowest rate: a
    // scale at another rate answers at its own pace, garbled, and what
    // is left of it would spill into the next setting.
    janela.prazo = agora + latencia() + noFio(static_cast<int>(bytes.size()), ritmo) +
                   noFio(2 * kQuadroLongo, lenta) * 3 / 2;
    // An answer starts within the latency once the request has crossed
    // (and its echo come back).
    janela.primeiroByte = agora + latencia() + noFio(2 * static_cast<int>(bytes.size()) + 2, ritmo);
    if (canal_.envia(bytes, janela.prazo) == Espera::Perdido)
      throw FalhaAbertura(canal_.descricao() + _(" went away during detection"));
    varredura_.colhe(a, janela, ritmo);
  }

  bool encontra(const Avaliador& a, const LinhaSerial& linha, bool porSi) {
    const auto achado = a.achado();
    if (!achado) return false;
    d_.linha = linha;
    d_.protocolo = achado->protocolo;
    d_.quadros = achado->quadros;
    d_.ouvido = porSi;
    d_.tentativas.emplace_back(linha, _("found"));
    return true;
  }

  bool emUmaLinha(const LinhaSerial& linha, std::size_t i, std::size_t total) {
    // The waits go by the line's rate; behind a raw TCP path the rate is
    // the device server's, unknown: the slowest tried.
    const LinhaSerial lenta{1200, 8, 'N', 1};
    const LinhaSerial ritmo = opcoes_.ajustaLinha ? linha : lenta;
    const auto avisa = [&](const std::string& fase) {
      if (opcoes_.progresso) opcoes_.progresso({i, total, linha, (paciente_ ? _("patiently: ") : "") + fase});
    };
    if (opcoes_.ajustaLinha) {
      canal_.ajustaLinha(linha);
      if (opcoes_.aposAjuste.count() > 0) std::this_thread::sleep_for(opcoes_.aposAjuste);
    }
    // The tail of an answer at the setting before is no answer here (a
    // sender's tail is the listening's to judge).
    if (!escuta_) varredura_.acalma();
    canal_.descarta();
    if (canal_.envia(kXon, Relogio::now() + milliseconds(500)) == Espera::Perdido)
      throw FalhaAbertura(canal_.descricao() + _(" went away during detection"));
    Avaliador ouvido, respostas;
    std::size_t vistos = 0;
    bool algumQuadro = false;
    const auto fim = [&] {
      vistos += respostas.bytes();
      algumQuadro = algumQuadro || respostas.algumQuadro();
      const bool inundado = varredura_.tomaInundacao();
      soInundacao_ = soInundacao_ && inundado;
      d_.tentativas.emplace_back(linha, (paciente_ ? _("patiently: ") : std::string()) +
                                            resumo(vistos, algumQuadro, inundado));
      return false;
    };
    // A scale that sends by itself sends at every setting, garbled or not:
    // once the first setting heard nothing, listening again is no use (the
    // patient pass listens longer, for one quiet now and then).
    if (escuta_) {
      avisa(_("listening"));
      Varredura::Janela janela;
      const auto minimo = paciente_ ? Relogio::duration(kEscutaPaciente) : Relogio::duration(milliseconds(400));
      janela.prazo = Relogio::now() + std::max<Relogio::duration>(minimo, noFio(2 * kQuadroLongo, ritmo) + milliseconds(250));
      // Partly a frame, two whole ones and noise between: past that, the
      // rate is wrong.
      janela.bastam = 4 * kQuadroLongo;
      janela.porRajada = true;
      janela.eco = kXon;
      varredura_.colhe(ouvido, janela, ritmo);
      if (encontra(ouvido, linha, true)) return true;
      algumQuadro = ouvido.algumQuadro();
      vistos += ouvido.bytes();
      if (i == 0 && ouvido.bytes() == 0) escuta_ = false;
      // A scale that sends this much unasked, or anything garbled, or
      // anything past the first setting, is talking by itself: asking it
      // at this setting adds nothing but time.
      if (ouvido.bytes() >= kFalaSozinha || ouvido.embaralhado() || (i > 0 && ouvido.bytes() > 0)) return fim();
      // The patient pass: a sender heard at the first setting is listened
      // for at every one; asking is the quick pass's.
      if (paciente_ && escuta_) return fim();
    }
    if (pedidos_.empty()) return fim();
    avisa(_("asking (all)"));
    pergunta(sonda(), respostas, ritmo);
    if (encontra(respostas, linha, false)) return true;
    // Nothing, or bytes garbled by another rate: nothing more here.
    if (respostas.bytes() == 0 || (respostas.embaralhado() && !respostas.algumQuadro())) return fim();
    // A frame, or a sign of a family (its error answer): that request,
    // alone and after a clear line, for two answers that agree. Else each
    // request alone.
    std::vector<const Pedido*> aPerguntar;
    const protocolos::Protocolo* quem = quemRespondeu(respostas);
    if (!quem) quem = respostas.familiaDoErro();
    // Bytes that came unasked too are no answer to ask about one by one;
    // nor, in the patient pass, text that no protocol read (the quick pass
    // asked one by one already, and each patient ask costs 650 ms).
    if (!quem && (ouvido.bytes() > 0 || paciente_)) return fim();
    for (const Pedido& p : pedidos_)
      if (!quem || p.bytes == quem->pedidoPadrao) aPerguntar.push_back(&p);
    for (const Pedido* p : aPerguntar) {
      avisa(_("asking (") + p->nomes + ")");
      for (int vez = 0; vez < 2 && !varredura_.interrompida(); ++vez) {
        const std::size_t antes = respostas.quadros();
        pergunta(limpo(p->bytes), respostas, ritmo);
        if (encontra(respostas, linha, false)) return true;
        if (respostas.quadros() == antes && !quem) break;
      }
    }
    return fim();
  }

  Canal& canal_;
  const OpcoesDeDeteccao& opcoes_;
  Varredura& varredura_;
  Deteccao& d_;
  const bool paciente_;
  std::vector<Pedido> pedidos_;
  bool escuta_ = true;
  bool soInundacao_ = true;
};

}  // namespace

Deteccao detecta(Canal& canal, const OpcoesDeDeteccao& opcoes) {
  Deteccao d;
  d.semLinha = !opcoes.ajustaLinha;
  const std::vector<LinhaSerial> linhas =
      opcoes.ajustaLinha ? linhasATentar() : std::vector<LinhaSerial>{LinhaSerial{}};
  Varredura varredura(canal, opcoes);
  // Quick first; patient only where something ever came (a silent port is
  // given up after the quick pass) and not only a flood.
  bool soInundacao = false;
  for (const bool paciente : {false, true}) {
    if (paciente && (!varredura.algoChegou() || soInundacao)) break;
    if (paciente) varredura.deixaPassar(kLatenciaPaciente);
    Passada passada(canal, opcoes, varredura, d, paciente);
    if (passada.corre(linhas)) return d;
    if (varredura.interrompida()) break;
    soInundacao = passada.soInundacao();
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
