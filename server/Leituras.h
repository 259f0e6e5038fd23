// The owner of the scales' readings. Each scale has one thread that reads
// it, one reading at a time; on it, the requests of the same moment share
// one reading, and one beat hands readings to whoever watches (the page's
// event stream, the MQTT publisher), each at its own interval but sharing
// the readings of the beat. Routes and publishers ask here; none of them
// calls a scale, and none waits on its thread.
//
// Scales are kept by a key, the port name ("COM1"...); the empty key is the
// scale the configuration word names. A further scale is one more
// adiciona(), with its own thread: the routes do not change.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "scale/GravexExtensoes.h"
#include "server/Metricas.h"
#include "service/Leitura.h"

namespace server {

// One reading of a scale as it ended.
struct LeituraTomada {
  ResultadoLeitura resultado = ResultadoLeitura::Falhou;
  std::string peso;   // the weight text, 8-bit as the library gave it
  std::string porta;  // "COM1"...
  int32_t modelo = 0, modo = 0;
  std::string erro;    // why it failed, as the SOAP fault says it
  std::string motivo;  // the library's reason when the port did not open
  std::chrono::system_clock::time_point quando;
  std::chrono::duration<double> duracao{};
  // The service's count of the readings it hands out as JSON (watchers and
  // /api/leitura); 0 for readings that only answer SOAP.
  uint64_t seq = 0;
  // Already in the metrics: taken by a scale of --scales, which counts its own.
  bool contada = false;
  // What the scale's protocol told, when the library tells it.
  std::optional<GravexLeituraTipada> tipada;
};

// The reading in the shape every program shares (service/Leitura.h).
service::Leitura formaComum(const LeituraTomada& leitura);

class Leituras {
 public:
  // Takes a reading on the scale's thread, or inside pede() on the asker's
  // own when the reading did not wait: it must only hand it on (post it to
  // its own loop, queue it).
  using Entrega = std::function<void(std::shared_ptr<const LeituraTomada>)>;
  // Reads a scale once; blocks for it.
  using Leitor = std::function<LeituraTomada()>;
  // Reads a scale once when that cannot wait (the simulated scale), from
  // any thread and never blocking; none when the reading would wait.
  using LeitorSemEspera = std::function<std::optional<LeituraTomada>()>;

  // Every reading is counted in `metricas`.
  explicit Leituras(Metricas& metricas);
  // Stops, as para().
  ~Leituras();
  Leituras(const Leituras&) = delete;
  Leituras& operator=(const Leituras&) = delete;

  // A scale under `chave`, read by `le` on a thread of its own from now on.
  // Before any request for it.
  void adiciona(std::string chave, Leitor le);
  // The same, and pede() first asks `semEspera`: a reading that need not
  // wait is taken on the asker's thread, with no hop to the scale's and
  // back; only one that would wait goes to the scale's thread.
  void adiciona(std::string chave, Leitor le, LeitorSemEspera semEspera);

  // One reading begun after this call, shared with the requests of the
  // same moment (or, for a scale read without waiting, taken now).
  // `numerada`: it is handed out as JSON and takes a number. A key no
  // scale has gets nothing.
  void pede(Entrega entrega, bool numerada = false, std::string_view chave = {});

  // A reading every `intervalo` until cancela(), the first at once (or at
  // the beat's next one, when that is sooner than an interval away). Gives
  // back the subscription's key, or 0 once stopping or for a key no scale
  // has.
  uint64_t inscreve(std::chrono::milliseconds intervalo, Entrega entrega, std::string_view chave = {});
  void cancela(uint64_t inscricao);
  size_t inscritos() const;

  // The latest reading of a scale, whoever asked for it; null before its
  // first one or for a key no scale has. Quick, from any thread.
  std::shared_ptr<const LeituraTomada> ultima(std::string_view chave = {}) const;

  // No more readings: the ones in progress end, the threads with them.
  void para();

  class Balanca;

 private:
  Metricas& metricas_;
  std::atomic<uint64_t> numero_{0};
  mutable std::mutex guarda_;
  std::map<std::string, std::unique_ptr<Balanca>, std::less<>> balancas_;
  std::map<uint64_t, Balanca*> inscricoes_;
  uint64_t ultimaInscricao_ = 0;
  bool parando_ = false;
};

}  // namespace server
