// One scale as libGravex.so keeps it: its model and mode, its open port,
// the name the program gave that port, the text and the typed form of its
// last reading and why the last step failed. The five functions work on
// one default instance; a program that wants several scales at once makes
// one instance for each (scale/GravexExtensoes.h).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "gravexlib/Backend.h"
#include "scale/ComandoDeBalanca.h"
#include "scale/GravexExtensoes.h"

namespace gravexlib {

// Every member may be called from any thread; each call is whole.
class Balanca {
 public:
  Balanca();
  explicit Balanca(std::unique_ptr<Backend> backend);
  ~Balanca();
  Balanca(const Balanca&) = delete;
  Balanca& operator=(const Balanca&) = delete;

  void alteraModelo(int32_t modelo);
  void alteraModo(int32_t modo);
  // A second opening replaces the first, which lets go of its device first.
  // Whether it opened; motivo() says why not.
  bool abre(const std::string& porta);
  // As abre(), but only a port whose readings never wait (the simulated
  // scale); any other is neither opened nor tried, and the open port and the
  // reason stay as they were.
  bool abreSemEspera(const std::string& porta);
  void fecha();

  // One reading of the open port: the weight text, owned by this instance
  // until its next reading; "" with motivo() saying why.
  const char* le();
  // The last reading as its protocol typed it, into the caller's struct
  // (its `tamanho` set by the caller); whether there was one.
  bool leituraTipada(GravexLeituraTipada* destino) const;
  // Tare or zero on the open port: whether the scale took it; motivo() says
  // why not.
  bool executa(scale::ComandoDeBalanca comando);
  // Whether the protocol `porta` speaks by the mapping takes `comando`; the
  // port is not opened.
  static bool aceita(const std::string& porta, scale::ComandoDeBalanca comando);

  // Why the last opening, reading or command failed; "" after a success.
  // Owned by this instance until its next call.
  const char* motivo() const;

 private:
  mutable std::mutex guarda_;
  Ajustes ajustes_;
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<Porta> porta_;
  std::string peso_;
  std::string nome_;    // the port name of the last opening
  std::string motivo_;
  std::optional<protocolos::Leitura> leitura_;
};

}  // namespace gravexlib
