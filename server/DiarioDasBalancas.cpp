/*
 * Classifies each reading into a path state and writes a timestamped line only when that differs
 * from the state last stored for its port. The per-port states sit in a map under a mutex, since
 * readings arrive from each scale's own thread.
 */
#include "server/DiarioDasBalancas.h"

#include "platform/Texto.h"
#include "platform/Texto8Bits.h"
#include "platform/Traducao.h"

namespace server {

EstadoDoCaminho estadoDoCaminho(const LeituraTomada& l) {
  // A disconnected reading is lost, whatever its typed state says.
  if (!l.conectada()) return EstadoDoCaminho::Perdida;
  if (l.tipada) {
    if (l.tipada->estado == GRAVEX_ESTADO_ILEGIVEL) return EstadoDoCaminho::Ilegivel;
    if (l.tipada->estado == GRAVEX_ESTADO_SEM_RESPOSTA) return EstadoDoCaminho::Perdida;
    return EstadoDoCaminho::Conectada;
  }
  // A library without typed readings: a weight is a scale that answered.
  return l.resultado == ResultadoLeitura::Peso ? EstadoDoCaminho::Conectada : EstadoDoCaminho::Perdida;
}

std::optional<std::string> linhaDaMudanca(std::optional<EstadoDoCaminho> antes, EstadoDoCaminho agora,
                                          const std::string& onde, const LeituraTomada& l) {
  if (antes == agora) return std::nullopt;
  // The library's reason says what to do; the failure names the port too.
  const std::string porque = platform::paraUtf8(l.motivo.empty() ? l.erro : l.motivo);
  using platform::formata;
  switch (agora) {
    // With no earlier state the scale is announced as connected; otherwise it is announced as
    // back.
    case EstadoDoCaminho::Conectada: return antes ? formata(_("%s: back"), onde) : formata(_("%s: connected"), onde);
    case EstadoDoCaminho::Perdida: return formata(_("%s: lost: %s"), onde, porque);
    case EstadoDoCaminho::Ilegivel: return formata(_("%s: garbled: %s"), onde, porque);
  }
  return std::nullopt;
}

DiarioDasBalancas::DiarioDasBalancas(Saida saida, std::function<std::string(const std::string&)> dispositivo)
    : saida_(std::move(saida)), dispositivo_(std::move(dispositivo)) {}

void DiarioDasBalancas::anota(const LeituraTomada& l) {
  const EstadoDoCaminho agora = estadoDoCaminho(l);
  std::optional<EstadoDoCaminho> antes;
  {
    std::lock_guard trava(guarda_);
    const auto it = estados_.find(l.porta);
    if (it != estados_.end()) {
      if (it->second == agora) return;  // the common case: nothing to say
      antes = it->second;
      it->second = agora;
    } else {
      // A port's first reading is stored and still logged, so a scale that starts out lost gets a
      // "lost" line.
      estados_.emplace(l.porta, agora);
    }
  }
  // The device lookup and the write happen after the lock is released, so they do not hold up
  // other scales' readings.
  const std::string dispositivo = dispositivo_ ? dispositivo_(l.porta) : std::string();
  const std::string onde = dispositivo.empty() ? l.porta : l.porta + " (" + dispositivo + ")";
  // The line is prefixed with the UTC instant and the service name, and ends with the newline
  // saida expects.
  if (const auto linha = linhaDaMudanca(antes, agora, onde, l))
    saida_(platform::instanteUtc(std::chrono::system_clock::now(), true) + " gravex-service: " + *linha + "\n");
}

}  // namespace server
