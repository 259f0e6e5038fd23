// The scales as the service reads them through the scale library: the
// library bound once, and one reader for each scale, on an instance of its
// own (several scales in one process) or, with a library that has no
// instance interface, on the library's one state, shared and taken in turn.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/LeituraLocal.h"
#include "scale/ComandoDeBalanca.h"
#include "server/Leituras.h"

namespace server {

// Fills in `leitura` (its port, model and mode given) from one reading of
// `biblioteca` in the checked order: the weight, or why there is none.
// Never throws; blocks for the scale. With `semEsperar`, only a port whose
// readings never wait (the simulated scale) is read, and for any other it
// gives back false, `leitura` untouched.
bool leNaBiblioteca(platform::BalancaLocal& biblioteca, LeituraTomada& leitura, bool semEsperar = false);

// One scale's use of the library: one use at a time. A use that cannot
// wait (leSemEsperar) waits for another such, a moment, but never for one
// that may (a reading of a device, binding), and gives up instead, also
// while one that may is waiting for its turn.
class LeitorDeBalanca {
 public:
  // Binds the library (or makes the instance) at the first use that may
  // wait; throws platform::Falha, and the next use tries again.
  using Vinculo = std::function<platform::BalancaLocal()>;
  explicit LeitorDeBalanca(Vinculo vincula);
  // Already bound.
  explicit LeitorDeBalanca(platform::BalancaLocal balanca);

  // Reads `porta`; never throws. Blocks for the scale.
  LeituraTomada le(const std::string& porta, int32_t modelo, int32_t modo);
  // The same reading when taking it cannot wait: the port is the simulated
  // scale (as the library tells) and no other use that may wait holds the
  // library. From any thread, never blocking; none when the reading would
  // have to wait (le() then takes it).
  std::optional<LeituraTomada> leSemEsperar(const std::string& porta, int32_t modelo, int32_t modo);
  // Whether the library has the command and `porta`'s protocol takes it.
  // From any thread.
  bool temComando(const std::string& porta, scale::ComandoDeBalanca comando) const;
  // Sends it on `porta`, opened for it alone; whether the scale took it.
  bool envia(const std::string& porta, int32_t modelo, int32_t modo, scale::ComandoDeBalanca comando);
  // Binds now; the library's warnings. Throws platform::Falha.
  std::string prepara();

 private:
  enum class Uso { Livre, SemEspera, PodeEsperar };
  class UsoDaBiblioteca;
  platform::BalancaLocal& balanca();  // with a use that may wait

  Vinculo vincula_;
  std::atomic<Uso> uso_{Uso::Livre};
  std::atomic<int> adormecidos_{0};     // waiting on liberada_
  std::atomic<int> esperamPodendo_{0};  // uses that may wait, waiting
  std::mutex guardaUso_;
  std::condition_variable liberada_;
  std::optional<platform::BalancaLocal> balanca_;
  std::atomic<bool> vinculada_{false};  // balanca_ is set, for temComando
};

// How Leituras reads `porta` through `leitor`, with the model and mode
// `modeloEModo` gives at each reading and command (none: 0 and 0).
using ModeloEModo = std::function<std::pair<int32_t, int32_t>()>;
Leituras::Fonte fonteDe(std::shared_ptr<LeitorDeBalanca> leitor, std::string porta, ModeloEModo modeloEModo = {});

// The service's scale library, bound once.
class BibliotecaDeBalancas {
 public:
  // `arquivo`: the library's file; empty: libGravex.so from `diretorio`,
  // then the system's search. Nothing is bound yet.
  BibliotecaDeBalancas(std::filesystem::path arquivo, std::filesystem::path diretorio);

  // Binds the library now when it is not yet; its warnings. Throws
  // platform::Falha; a later reading tries again.
  std::string prepara();
  // Whether the bound library offers instances (false before binding).
  bool temInstancias() const;
  // The file bound ("" before binding).
  std::string arquivo() const;

  // The reader of one more scale: an instance of its own when the library
  // has them (bound by then), else the one reader of the library's state.
  std::shared_ptr<LeitorDeBalanca> leitorNovo();

 private:
  const std::filesystem::path arquivo_, diretorio_;
  mutable std::mutex guarda_;
  std::optional<platform::BalancaLocal> biblioteca_;
  std::shared_ptr<LeitorDeBalanca> padrao_;  // on the library's own state
};

}  // namespace server
