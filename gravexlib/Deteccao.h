// Finding how an unknown scale speaks: baud rate, data bits, parity, stop
// bits and protocol. At each line setting, most likely first, it sends XON,
// listens (a scale that sends on its own gives its frames away), then asks
// with every protocol's request at once, each after CR LF, and again with
// the one that was answered; a setting is found only when one protocol's
// parser reads two frames that agree. A quick pass first, then, where
// anything ever came, a patient one for late answers and rare senders. The
// judging of the bytes is pure (Avaliador); the sweep drives a Canal.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gravexlib/Canal.h"
#include "gravexlib/Mapeamento.h"
#include "gravexlib/protocolos/Protocolo.h"

namespace gravexlib {

// The line settings in the order tried: the common ones first, then those
// a protocol names that they lack.
const std::vector<LinhaSerial>& linhasATentar();

// The protocols that can be found without options ("frame" needs its
// layout given), by their precedence: a frame that two of them read goes to
// the one with the narrower rule.
const std::vector<const protocolos::Protocolo*>& protocolosATentar();

// Feeds the same bytes to every protocol's parser and says when one of them
// has read two frames that agree (quadrosConcordam).
class Avaliador {
 public:
  Avaliador();
  void recebe(std::string_view bytes);
  void silencio();
  // The protocol that read two agreeing frames, and those frames.
  struct Achado {
    const protocolos::Protocolo* protocolo;
    std::vector<protocolos::Leitura> quadros;
  };
  std::optional<Achado> achado() const;
  // Any frame at all, of any protocol (a first answer worth asking again).
  bool algumQuadro() const;
  bool leuQuadroDe(const protocolos::Protocolo& p) const;
  std::size_t quadros() const;  // how many, of all protocols
  std::size_t bytes() const { return bytes_; }
  // Most of the bytes are ones no scale protocol sends (a high bit set, a
  // control byte other than the frames' own): what a UART set to another
  // baud rate or framing makes of a sender's bytes.
  bool embaralhado() const { return bytes_ > 0 && 2 * foraDoTexto_ > bytes_; }
  // A reader is in the middle of a frame (a scale that pauses inside one).
  bool quadroComecado() const;
  // The protocol of highest precedence whose scales answer a request they
  // do not understand as these bytes did ("ES", NAK...): a sign of the
  // family, never a find. Null when none.
  const protocolos::Protocolo* familiaDoErro() const;
  void recomeca();

 private:
  struct Candidato {
    protocolos::Analisador analisador;
    std::vector<protocolos::Leitura> quadros;
  };
  void colhe();
  std::vector<Candidato> candidatos_;
  std::size_t bytes_ = 0;
  std::size_t foraDoTexto_ = 0;
  std::string recentes_;  // the last bytes, where an error answer is looked for
};

// Two readings of `protocolo` that agree: valid, the same length, unit and
// decimal places, and (unless a checksum vouches for them) the same shape,
// digits, signs and spaces aside.
bool quadrosConcordam(const protocolos::Protocolo& protocolo, const protocolos::Leitura& a,
                      const protocolos::Leitura& b);

struct Progresso {
  std::size_t passo, total;  // settings tried so far, of how many
  LinhaSerial linha;
  std::string fase;          // "listening", "asking (enq)"...
};

struct Deteccao {
  std::optional<LinhaSerial> linha;        // found: the setting
  const protocolos::Protocolo* protocolo = nullptr;
  std::vector<protocolos::Leitura> quadros;
  bool ouvido = false;                     // the scale sent on its own
  // Each setting tried and what came there ("412 bytes, no frame").
  std::vector<std::pair<LinhaSerial, std::string>> tentativas;
  bool interrompida = false;
  bool semLinha = false;                   // a raw TCP path: no settings to try
};

struct OpcoesDeDeteccao {
  // A raw TCP path has no line to set: one round at whatever the far end is.
  bool ajustaLinha = true;
  std::function<void(const Progresso&)> progresso;
  std::function<bool()> interrompida;
  // Extra wait after a change of settings (an RFC 2217 server applies them
  // after the command has crossed the network).
  std::chrono::milliseconds aposAjuste{0};
};

Deteccao detecta(Canal& canal, const OpcoesDeDeteccao& opcoes);

// How sure a find is, in words, by how it was found.
std::string certeza(const Deteccao& d);

}  // namespace gravexlib
