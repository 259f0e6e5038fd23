// gravex-scale-emulator: a scale on a pseudo-terminal, for trying libGravex.so
// and the tools without a scale. Its slave side is what a port is mapped to.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "gravexlib/emulador/LinhaTrocada.h"
#include "gravexlib/emulador/OpcoesEmulador.h"
#include "platform/Traducao.h"

namespace {

using Relogio = std::chrono::steady_clock;
using Instante = Relogio::time_point;
using namespace std::chrono;

// One weight on its way out, not to start before `inicio`.
struct Envio {
  std::string bytes;
  std::size_t enviados = 0;
  Instante inicio;
  std::string peso;
  bool naLinha = false;  // the line's baud rate looked at as it started out
  // The time each byte takes to show on the other side: a byte's time on
  // the wire, or for bytes garbled by another rate the frame's wire time
  // shared among them (the receiver's bytes come while the frame is sent).
  Relogio::duration tempoDoByte{};
};

[[noreturn]] void falha(const char* oque) {
  std::fprintf(stderr, "gravex-scale-emulator: %s: %s\n", oque, std::strerror(errno));
  std::exit(1);
}

class Emulador {
 public:
  Emulador(const emulador::Opcoes& opcoes, int mestre)
      : o_(opcoes), mestre_(mestre),
        tempoDoByte_(o_.baud ? duration_cast<Relogio::duration>(duration<double>(10.0 / o_.baud))
                             : Relogio::duration::zero()),
        acadaMs_(tem(emulador::Habito::Rapida) ? 20 : o_.acadaMs),
        proximoQuadro_(Relogio::now() + milliseconds(acadaMs_)) {}

  [[noreturn]] void roda() {
    for (;;) {
      const Instante agora = Relogio::now();
      if (o_.modo == 1 && agora >= proximoQuadro_) {
        // A key press while the last weight is still on the line is lost,
        // as it would be on the scale.
        if (fila_.size() < 2 && o_.comportamento != emulador::Comportamento::Silenciosa && falaSozinha(agora))
          enfileira(agora);
        proximoQuadro_ += milliseconds(acadaMs_);
        if (proximoQuadro_ < agora) proximoQuadro_ = agora + milliseconds(acadaMs_);
      }
      const bool querEscrever = !fila_.empty() && proximoByte() <= agora;
      pollfd p{mestre_, static_cast<short>(POLLIN | (querEscrever ? POLLOUT : 0)), 0};
      // A byte that is due waits only for room on the line.
      const Instante ateQuando =
          !querEscrever ? proximoEvento() : o_.modo == 1 ? proximoQuadro_ : Instante::max();
      const timespec espera = ate(ateQuando);
      if (ppoll(&p, 1, &espera, nullptr) < 0) {
        if (errno == EINTR) continue;
        falha("poll");
      }
      if (p.revents & POLLIN) recebe();
      if (p.revents & POLLOUT) escreve();
      if (p.revents & (POLLERR | POLLNVAL)) falha("pseudo-terminal");
    }
  }

 private:
  bool tem(emulador::Habito h) const { return o_.habitos.tem(h); }

  // Habits that keep a scale that sends by itself quiet: waiting for XON;
  // its weight unchanged (quiet 1 s, then it changes and settles in 0.5 s).
  bool falaSozinha(Instante agora) const {
    if (tem(emulador::Habito::EsperaXon) && !xonVisto_) return false;
    return !tem(emulador::Habito::SoNaMudanca) || (agora - inicio_) % milliseconds(1500) >= milliseconds(1000);
  }

  void enfileira(Instante inicio) {
    ++numero_;
    std::string bytes = emulador::bytesDoQuadro(o_, numero_, tara_);
    if (tem(emulador::Habito::SomaNoFim)) bytes = emulador::comSomaNoFim(std::move(bytes));
    std::vector<std::string> pedacos{std::move(bytes)};
    if (tem(emulador::Habito::EmPedacos)) pedacos = emulador::emPedacos(pedacos.front());
    // Each piece after a pause, once the one before has crossed.
    for (std::size_t i = 0; i < pedacos.size(); ++i) {
      const bool ultimo = i + 1 == pedacos.size();
      fila_.push_back({pedacos[i], 0, inicio, ultimo ? emulador::pesoRelatado(o_, numero_, tara_) : "", false,
                       tempoDoByte_});
      inicio += tempoDoByte_ * static_cast<long>(pedacos[i].size()) + milliseconds(emulador::kPausaEntrePedacosMs);
    }
  }

  void recebe() {
    char bytes[256];
    const ssize_t n = read(mestre_, bytes, sizeof bytes);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) falha("read");
    if (o_.comportamento == emulador::Comportamento::Silenciosa) return;
    // A 2-wire RS-485 adapter hears its own bytes: they come back at once.
    if (tem(emulador::Habito::Eco) && write(mestre_, bytes, static_cast<std::size_t>(n)) < 0 && errno != EAGAIN)
      falha("write");
    if (tem(emulador::Habito::EsperaXon) && !xonVisto_) {
      xonVisto_ = std::memchr(bytes, '\x11', static_cast<std::size_t>(n)) != nullptr;
      if (!xonVisto_) return;
    }
    recebidos_.append(bytes, static_cast<std::size_t>(n));
    const auto pedidos = tem(emulador::Habito::RespondeErro) ? emulador::pedidosEstritos(recebidos_, o_.protocolo)
                                                              : emulador::pedidosEm(recebidos_, o_);
    for (const char pedido : pedidos) {
      // The request's last byte takes its time on the wire before the scale
      // sees it.
      Instante inicio = Relogio::now() + tempoDoByte_;
      if (o_.comportamento == emulador::Comportamento::Lenta) inicio += milliseconds(o_.atrasoMs);
      if (tem(emulador::Habito::Demora)) inicio += milliseconds(emulador::demoraDaResposta(++respostas_, o_.semente));
      if (pedido == 'E') {
        fila_.push_back({emulador::respostaDeErro(o_.protocolo), 0, inicio, "", false, tempoDoByte_});
      } else if (pedido != 'P') {
        // Tare and zero are answered in any mode, and take what the scale
        // weighs now off every weight after.
        tara_ = emulador::pesoEnviado(o_, numero_).peso;
        fila_.push_back({emulador::bytesDaResposta(o_, pedido, numero_), 0, inicio, pedido == 'T' ? "tare" : "zero",
                         false, tempoDoByte_});
      } else if (o_.modo == 0) {
        enfileira(inicio);
      }
    }
  }

  // When the next byte has crossed the line and shows on the other side: a
  // byte time after the line was free, never before its weight's start.
  Instante inicioDaFrente() const {
    return fila_.front().enviados == 0 && fila_.front().inicio > livre_ ? fila_.front().inicio
                                                                        : livre_;
  }
  Instante proximoByte() const { return inicioDaFrente() + fila_.front().tempoDoByte; }

  Instante proximoEvento() const {
    Instante t = o_.modo == 1 ? proximoQuadro_ : Instante::max();
    if (!fila_.empty() && proximoByte() < t) t = proximoByte();
    return t;
  }

  static timespec ate(Instante t) {
    if (t == Instante::max()) return {3600, 0};
    const auto ns = duration_cast<nanoseconds>(t - Relogio::now()).count();
    if (ns <= 0) return {0, 0};
    return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  }

  // The program set its side of the line to another baud rate: it gets what
  // its UART makes of our bytes, as on a real line. Looked at as a weight
  // starts out. (A pty keeps the baud rate; it always says 8 bits without
  // parity, so those cannot differ.)
  void trocaSeOutraVelocidade(Envio& envio) const {
    termios lado{};
    if (!o_.baud || tcgetattr(mestre_, &lado) != 0) return;
    const int baud = emulador::baudDaVelocidade(cfgetospeed(&lado));
    if (!baud || baud == o_.baud) return;
    const auto noFio = tempoDoByte_ * static_cast<long>(envio.bytes.size());
    envio.bytes = emulador::recebidoComOutraVelocidade(envio.bytes, o_.baud, baud);
    if (!envio.bytes.empty()) envio.tempoDoByte = noFio / static_cast<long>(envio.bytes.size());
  }

  void escreve() {
    Envio& envio = fila_.front();
    if (!envio.naLinha) {
      envio.naLinha = true;
      trocaSeOutraVelocidade(envio);
    }
    const Instante agora = Relogio::now();
    std::size_t quantos = envio.bytes.size() - envio.enviados;
    if (o_.baud) {
      // Every byte whose time has come, so that a late wake-up catches up
      // without ever going faster than the line.
      const Instante desde = proximoByte();
      const auto devidos = static_cast<std::size_t>((agora - desde) / envio.tempoDoByte) + 1;
      if (devidos < quantos) quantos = devidos;
    }
    livre_ = inicioDaFrente();
    const ssize_t n = write(mestre_, envio.bytes.data() + envio.enviados, quantos);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n < 0) falha("write");
    envio.enviados += static_cast<std::size_t>(n);
    livre_ += envio.tempoDoByte * n;
    if (envio.enviados < envio.bytes.size()) return;
    if (o_.relata && !envio.peso.empty()) {
      std::printf("sent %s\n", envio.peso.c_str());
      std::fflush(stdout);
    }
    fila_.pop_front();
  }

  const emulador::Opcoes o_;
  const int mestre_;
  const Relogio::duration tempoDoByte_;
  const int acadaMs_;  // mode 1: one frame this often
  const Instante inicio_ = Relogio::now();
  Instante proximoQuadro_;
  Instante livre_{};  // when the line was free for the next byte
  std::deque<Envio> fila_;
  std::string recebidos_;  // bytes that may still complete a request
  unsigned numero_ = 0;
  unsigned respostas_ = 0;  // answers so far, for a late scale's delays
  bool xonVisto_ = false;
  protocolos::Decimal tara_{0, 0};
};

}  // namespace

int main(int argc, char** argv) {
  platform::iniciaTraducao();
  const auto pedido = emulador::interpreta(argc, argv);
  if (!pedido.opcoes) {
    std::fputs(pedido.texto.c_str(), pedido.codigo == 0 ? stdout : stderr);
    return pedido.codigo;
  }
  const auto& opcoes = pedido.opcoes;

  const int mestre = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (mestre < 0) falha("posix_openpt");
  if (grantpt(mestre) != 0 || unlockpt(mestre) != 0) falha("unlockpt");
  char escravo[128];
  if (ptsname_r(mestre, escravo, sizeof escravo) != 0) falha("ptsname");

  // The line raw from the start, so that nothing is echoed or translated
  // before a program opens the port and sets it up itself.
  termios t{};
  if (tcgetattr(mestre, &t) != 0) falha("tcgetattr");
  cfmakeraw(&t);
  if (tcsetattr(mestre, TCSANOW, &t) != 0) falha("tcsetattr");
  // Kept open by us too: between two openings by a program the master side
  // then sees no hang-up.
  if (open(escravo, O_RDWR | O_NOCTTY | O_CLOEXEC) < 0) falha(escravo);

  std::printf("%s\n", escravo);
  std::fflush(stdout);
  Emulador(*opcoes, mestre).roda();
}
