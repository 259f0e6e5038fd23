// The owner of the scales' readings. Each scale has one thread that reads
// it, one reading at a time; on it, the requests of the same moment share
// one reading, and one beat hands readings to whoever watches (the page's
// event stream, the MQTT publisher), each at its own interval but sharing
// the readings of the beat. Routes and publishers ask here; none of them
// calls a scale, and none waits on its thread.
//
// A scale's key is its port ("COM1"...), so that no port is ever opened
// by two. The empty key is the port the configuration word names at the
// moment of asking: that port's scale, made the first time it is asked
// for. The scales of --scales (adicionaPorta) are read on their own beat
// besides, watched or not, and take tare and zero: Modbus, the gauges and
// the page's cards read their latest reading here.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scale/ComandoDeBalanca.h"
#include "scale/GravexExtensoes.h"
#include "server/LeituraTomada.h"
#include "server/MetricasDoServico.h"
#include "server/modbus/FonteDeLeituras.h"
#include "service/Leitura.h"

namespace server {

// The reading in the shape every program shares (service/Leitura.h).
service::Leitura formaComum(const LeituraTomada& leitura);

class Leituras : public modbus::FonteDeLeituras {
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

  // Tare and zero of a scale: whether its protocol has one (from any
  // thread), and sending it (on the scale's thread; whether it was taken).
  struct Comandos {
    std::function<bool(scale::ComandoDeBalanca)> tem;
    std::function<bool(scale::ComandoDeBalanca)> envia;
  };
  // How one port is read: blocking on its thread, and without waiting
  // (optional) on the asker's.
  struct Fonte {
    Fonte() = default;
    // Only what a scale has: a reader alone, say.
    Fonte(Leitor le, LeitorSemEspera semEspera = {}, Comandos comandos = {})
        : le(std::move(le)), semEspera(std::move(semEspera)), comandos(std::move(comandos)) {}
    Leitor le;
    LeitorSemEspera semEspera;
    Comandos comandos;
  };
  // The source of a port's scale, made when it is first asked for.
  using Fabrica = std::function<Fonte(const std::string& porta)>;
  // At most this many scales are made on demand; a reading of a further
  // port fails at once.
  static constexpr size_t kMaxSobDemanda = 64;

  // Every reading is counted in `metricas`.
  explicit Leituras(Metricas& metricas);
  // Besides, every reading a scale takes goes to `observador` on that
  // scale's thread (the log of the scales' changes). Before any scale.
  using Observador = std::function<void(const LeituraTomada&)>;
  void observa(Observador observador);
  // Stops, as para().
  ~Leituras() override;
  Leituras(const Leituras&) = delete;
  Leituras& operator=(const Leituras&) = delete;

  // A scale under `chave`, read by `fonte` on a thread of its own from now
  // on. With `fonte.semEspera`, pede() asks it first: a reading that need
  // not wait is taken on the asker's thread, with no hop to the scale's
  // thread and back; only one that would wait goes there. Before any
  // request for it.
  void adiciona(std::string chave, Fonte fonte);
  // COM<porta> (key "COM<porta>"), one of several scales: read every
  // `intervalo` from its first reading on, watched or not, every reading
  // numbered. Before any request for it.
  void adicionaPorta(int porta, Fonte fonte, std::chrono::milliseconds intervalo);
  // The empty key from now on: the port `portaAtual` names at each request
  // (a watcher of it follows the word as it changes), and `fabrica` makes
  // the scale of a port no scale reads yet.
  void configurada(std::function<std::string()> portaAtual, Fabrica fabrica);
  // The ports of adicionaPorta, as added.
  std::vector<int> portas() const;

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

  // The scales of adicionaPorta as the gauges show them now.
  std::vector<MedidaDaBalanca> medidas() const;

  // What Modbus asks, of the scales of adicionaPorta.
  std::optional<modbus::LeituraModbus> ultima(int porta) const override;
  bool temComando(int porta, scale::ComandoDeBalanca comando) const override;
  void executa(int porta, scale::ComandoDeBalanca comando, std::function<void(bool)> feito) override;

  // No more readings: the ones in progress end, the threads with them.
  void para();

  class Balanca;

 private:
  Balanca* acha(std::string_view chave) const;
  // The scale that answers `chave`: the empty key resolved to its port,
  // the port's scale made on demand. Null for a key no scale has; with
  // `recusa`, why none could be made.
  Balanca* resolve(std::string_view chave, std::string* recusa = nullptr);
  Balanca* daPorta(int porta) const;  // of adicionaPorta only
  // The next reading of `chave` begun after this call; blocks for it. Null
  // once stopping.
  std::shared_ptr<const LeituraTomada> esperaProxima(std::string_view chave, bool numerada = false);

  Metricas& metricas_;
  Observador observador_;  // set before any scale, read by their threads
  const std::chrono::steady_clock::time_point inicio_ = std::chrono::steady_clock::now();
  std::function<std::string()> portaConfigurada_;
  Fabrica fabrica_;
  size_t sobDemanda_ = 0;
  std::vector<int> portas_;
  mutable std::mutex guarda_;
  std::map<std::string, std::unique_ptr<Balanca>, std::less<>> balancas_;
  // Watches the configured scale: each beat, the next reading of the port
  // the word names then.
  std::unique_ptr<Balanca> seguidora_;
  std::map<uint64_t, Balanca*> inscricoes_;
  uint64_t ultimaInscricao_ = 0;
  bool parando_ = false;
};

}  // namespace server
