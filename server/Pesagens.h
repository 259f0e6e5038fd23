// The service's record store: weighings taken on request (a stable weight,
// stored before it is answered), the audit trail of what changes the scale
// (the configuration word, tare, zero, the users), and the verifier. The
// store lives beside the state file; a store another process holds, or
// one that cannot be opened, leaves the service running without records,
// and every request for them is answered with why.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "registros/Armazem.h"

namespace server {

class Leituras;
class Metricas;

class Pesagens {
 public:
  // The answer of a request: HTTP status and JSON body.
  using Conclusao = std::function<void(int status, std::string corpo)>;

  Pesagens(registros::OpcoesDoArmazem opcoes, Leituras& leituras, Metricas& metricas);
  ~Pesagens();
  Pesagens(const Pesagens&) = delete;
  Pesagens& operator=(const Pesagens&) = delete;

  // Why there is no store (empty: there is one).
  const std::string& motivo() const { return motivo_; }

  // A stable weighing of `porta` ("COM3"; empty: the port the word names)
  // for `referencia`, by `usuario`: `conclui` gets the stored weighing, or
  // why there is none, from another thread.
  void pesa(std::string porta, std::string usuario, std::string referencia, Conclusao conclui);
  // The whole chain checked, for `conclui`.
  void verifica(Conclusao conclui);
  // One entry of the audit trail, `evento` config-word, mapping, users,
  // tare or zero, by `usuario` (empty: no credentials asked), stored on the
  // store's own thread so that no loop waits for the disk; one that could
  // not be stored is said on standard error.
  void audita(std::string evento, std::string detalhe, std::string usuario);
  // The audit trail's two counts, never reset: the changes (word, mapping,
  // users) and the commands (tare, zero), as /metrics has them.
  uint64_t alteracoes() const { return alteracoes_; }
  uint64_t comandos() const { return comandos_; }

 private:
  struct Tentativa;
  void tenta(std::shared_ptr<Tentativa> t);
  void agenda(std::chrono::steady_clock::time_point quando, std::function<void()> tarefa);
  void trabalha();

  Leituras& leituras_;
  Metricas& metricas_;
  std::unique_ptr<registros::Armazem> armazem_;
  std::string motivo_;
  std::mutex mutex_;
  std::condition_variable vez_;
  std::deque<std::pair<std::chrono::steady_clock::time_point, std::function<void()>>> tarefas_;
  bool parando_ = false;
  std::atomic<uint64_t> alteracoes_{0}, comandos_{0};
  std::thread trabalhador_;
};

}  // namespace server
