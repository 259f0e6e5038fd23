// IBalanca as the service runs it, apart from HTTP: the kept configuration
// word and the scale behind it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "server/Soap.h"
#include "platform/LeituraLocal.h"
#include "server/Metricas.h"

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
};

// One reading of the scale as it ended, for the SOAP answer and for the
// readings published to a broker.
struct Leitura {
  ResultadoLeitura resultado = ResultadoLeitura::Falhou;
  std::string peso;      // the weight text, 8-bit as the library gave it
  std::string porta;     // "COM1"...
  int32_t modelo = 0, modo = 0;
  std::string erro;      // why it failed, as the SOAP fault says it
  std::chrono::system_clock::time_point quando;
};

class ServicoBalanca {
 public:
  // Loads the stored word (0 when none is stored yet). Throws
  // platform::Falha when the state file cannot be read.
  explicit ServicoBalanca(AjustesServico ajustes);

  // Answers one request body; never throws for anything the request holds.
  Resposta atende(std::string_view corpo, std::optional<std::string_view> acaoSoap);

  // The same in two steps, so the HTTP side can tell a reading of the scale
  // (which waits for it) from the rest before it answers: the request
  // understood, or the fault that answers it.
  std::variant<Pedido, Resposta> entende(std::string_view corpo, std::optional<std::string_view> acaoSoap);
  Resposta atende(const Pedido& pedido);

  // Binds the scale library now rather than at the first reading, and gives
  // back its warnings. Throws platform::Falha; a later reading tries again.
  std::string preparaBalanca();

  int32_t configuracao();

  // Reads the scale with the current word; never throws. Counted in
  // metricas(). Blocks for the scale: run it where readings are queued.
  Leitura le();

  Metricas& metricas() { return metricas_; }

  // The readings of ports that others read on their own (several scales,
  // --scales): given the port's index in the word, their next reading, or
  // nothing when that port is not theirs. le() asks it first, so no path
  // (SOAP, the page, the broker) ever opens such a port a second time.
  using LeitorDePorta = std::function<std::optional<Leitura>(int32_t indicePorta)>;
  void usaLeitor(LeitorDePorta leitor) { leitorDePorta_ = std::move(leitor); }

  // As AlteraConfiguracao and Gravex; both throw (platform::Falha, or
  // what the state file or the scale library raise). lePeso() waits for
  // the scale: call it on the readings' thread only.
  void alteraConfiguracao(int32_t palavra);
  std::string lePeso();

  // Gravex's SOAP answer from a reading: the weight, or the Server fault
  // that says why there is none. Counts the fault in metricas().
  Resposta respostaGravex(const Leitura& leitura);

 private:
  platform::BalancaLocal& balanca();

  Metricas metricas_;
  LeitorDePorta leitorDePorta_;
  AjustesServico ajustes_;
  std::mutex guardaConfiguracao_;
  int32_t palavra_ = 0;
  // The library drives one port: one reading at a time.
  std::mutex guardaBalanca_;
  std::optional<platform::BalancaLocal> balanca_;
};

}  // namespace server
