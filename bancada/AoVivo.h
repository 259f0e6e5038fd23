// The live view's path to one scale, on a thread of its own: it asks for a
// weight as the protocol needs (or listens to a scale that sends by
// itself), hands over each frame with what it read, and sends what the
// technician gives it (a tare, a zero, bytes typed by hand) between two
// frames, so that nothing the window does waits on the scale.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gravexlib/AbreCanal.h"
#include "gravexlib/protocolos/Protocolo.h"

namespace bancada {

// Bytes as they came: one frame with its reading, or a run that made none.
struct QuadroVisto {
  std::chrono::system_clock::time_point hora;
  std::string bytes;
  std::optional<protocolos::Leitura> leitura;  // none: bytes no frame of the protocol
  std::string enviado;                         // non-empty: bytes we sent, not ones that came
};

struct OuvintesAoVivo {
  std::function<void(const QuadroVisto&)> aoQuadro;  // called on the session's thread
  std::function<void(const std::string&)> aoFalhar;  // the path could not be opened or was lost; the session ends
};

class SessaoAoVivo {
 public:
  // Starts at once; `periodo` between two requests of a protocol that asks.
  SessaoAoVivo(gravexlib::AlvoDoCanal alvo, OuvintesAoVivo ouvintes,
               std::chrono::milliseconds periodo = std::chrono::milliseconds(250));
  ~SessaoAoVivo();
  SessaoAoVivo(const SessaoAoVivo&) = delete;
  SessaoAoVivo& operator=(const SessaoAoVivo&) = delete;

  const protocolos::Protocolo& protocolo() const { return *alvo_.destino.protocolo.protocolo; }
  // Sends `bytes` before the next request.
  void envia(std::string bytes);
  // The protocol's tare or zero command ('T' or 'Z'); false when it has none.
  bool comanda(char comando);

 private:
  void roda();

  gravexlib::AlvoDoCanal alvo_;
  OuvintesAoVivo ouvintes_;
  std::chrono::milliseconds periodo_;
  std::mutex guarda_;
  std::vector<std::string> aEnviar_;
  std::atomic<bool> parar_{false};
  std::thread fio_;
};

}  // namespace bancada
