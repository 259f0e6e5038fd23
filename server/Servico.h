// IBalanca as the service runs it, apart from HTTP: the kept configuration
// word and the scale behind it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "server/Soap.h"
#include "platform/LeituraLocal.h"
#include "server/Leituras.h"

namespace server {

struct AjustesServico {
  std::filesystem::path arquivoEstado;
  // The scale library's file; empty: libGravex.so from `diretorioPrograma`,
  // then the system's search.
  std::filesystem::path biblioteca;
  std::filesystem::path diretorioPrograma;
};

struct Resposta {
  int status;         // 200, or 500 for a fault
  std::string corpo;  // the SOAP envelope
  std::string_view operacao;  // for the access log; empty when not understood
  std::optional<TipoDeFalha> falha;  // the fault's kind, for the counts
};

class ServicoBalanca {
 public:
  // Loads the stored word (0 when none is stored yet). Throws
  // platform::Falha when the state file cannot be read.
  explicit ServicoBalanca(AjustesServico ajustes);

  // A request body in two steps, so the route can tell a reading of the
  // scale (which waits for it) from the rest before it answers: the request
  // understood, or the fault that answers it. Never throws for anything the
  // request holds.
  std::variant<Pedido, Resposta> entende(std::string_view corpo, std::optional<std::string_view> acaoSoap);
  // Answers LeConfiguracao and AlteraConfiguracao; Gravex is answered
  // from a reading (respostaGravex).
  Resposta atende(const Pedido& pedido);

  // Binds the scale library now rather than at the first reading, and gives
  // back its warnings. Throws platform::Falha; a later reading tries again.
  std::string preparaBalanca();

  int32_t configuracao();

  // Reads the scale with the current word; never throws. Blocks for the
  // scale: only the readings' owner (Leituras) calls it, on its thread.
  LeituraTomada le();
  // The same reading when taking it cannot wait: the word names the
  // simulated scale (as the library tells) and no other use that may wait
  // holds the library. From any thread, never blocking; none when the
  // reading would have to wait (le() then takes it).
  std::optional<LeituraTomada> leSemEsperar();

  // As AlteraConfiguracao; throws platform::Falha, or what the state file
  // raises.
  void alteraConfiguracao(int32_t palavra);

  // Gravex's SOAP answer from a reading: the weight, or the Server fault
  // that says why there is none.
  Resposta respostaGravex(const LeituraTomada& leitura);

 private:
  platform::BalancaLocal& balanca();

  AjustesServico ajustes_;
  std::mutex guardaConfiguracao_;
  int32_t palavra_ = 0;
  // The library drives one port: one use at a time. A use that cannot
  // wait (leSemEsperar) waits for another such, a moment, but never for
  // one that may (a reading of a device, binding), and gives up instead,
  // also while one that may is waiting for its turn.
  enum class Uso { Livre, SemEspera, PodeEsperar };
  class UsoDaBiblioteca;
  std::atomic<Uso> uso_{Uso::Livre};
  std::atomic<int> adormecidos_{0};          // waiting on liberada_
  std::atomic<int> esperamPodendo_{0};       // uses that may wait, waiting
  std::mutex guardaUso_;
  std::condition_variable liberada_;
  std::optional<platform::BalancaLocal> balanca_;
};

}  // namespace server
