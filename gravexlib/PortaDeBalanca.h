// A scale behind a byte path (Canal): the mapping's protocol asks for the
// weight and reads the frames that come back. Which path it is (a serial
// device, a socket) the port never learns.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gravexlib/Backend.h"
#include "gravexlib/Canal.h"
#include "gravexlib/Mapeamento.h"
#include "gravexlib/protocolos/Protocolo.h"

namespace gravexlib {

// Default time a reading may take when the mapping gives none.
inline constexpr int kTimeoutModo0Ms = 1000;
inline constexpr int kTimeoutModo1Ms = 5000;

class PortaDeBalanca : public Porta {
 public:
  // Opens the path again after it was lost; throws FalhaAbertura.
  using Reabre = std::function<std::unique_ptr<Canal>()>;

  PortaDeBalanca(Destino destino, std::unique_ptr<Canal> canal, Reabre reabre);

  // Mode 1: the newest reading that came since the last one, else the next.
  // Any other mode: sends the protocol's request (none for a scale that
  // sends on its own) and takes the first reading after it. Empty when none
  // came in time or the path is gone; a path that went away is opened again
  // at the next reading.
  std::string le(const Ajustes& ajustes) override;
  std::string porQueVazio(const std::string& nome) const override;
  const protocolos::Leitura* ultimaLeitura() const override { return &ultima_; }
  std::string executa(scale::ComandoDeBalanca qual, const std::string& nome) override;

 private:
  // How the last reading ended when it brought no reading.
  enum class Vazio { Nao, Prazo, SemQuadro, Inacabado, SomaErrada, SemGemeo, Inundado, Perdido, Ausente };

  bool garanteCanal();
  // Feeds what is waiting to the reader; false when the path is gone.
  bool recolhe();
  // Waits for the next reading (an answer to `comando` when given) until
  // `prazo`, feeding the reader; the line going quiet in a frame ends it.
  // `pedido` is sent again after a frame that made no reading yet.
  std::optional<protocolos::Leitura> aguarda(Prazo prazo, char comando, std::string_view pedido);
  void perde();
  protocolos::Analisador& analisador(int modelo);

  Destino destino_;
  std::unique_ptr<Canal> canal_;
  Reabre reabre_;
  std::optional<protocolos::Analisador> analisador_;
  int modelo_ = 0;
  protocolos::Leitura ultima_;
  Vazio vazio_ = Vazio::Nao;
  protocolos::Contagem contagem_;  // of the last reading alone
  int timeoutMs_ = 0;
  std::string ausencia_;  // why a path that went away could not be opened again
};

}  // namespace gravexlib
