// A scale protocol: the bytes that ask for a weight, the pure reader that
// turns the bytes that come back into readings, and the tare and zero
// commands when the protocol has them. Nothing here touches a device: a
// port sends what a protocol writes and feeds it what arrives.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gravexlib/protocolos/Leitura.h"

namespace protocolos {

// What a port's mapping line says of its protocol: "protocol=NAME" and the
// options after it. Without "protocol=", enq as the library always spoke.
struct Configuracao {
  std::string nome = "enq";
  std::optional<std::string> pedido;     // request=HEX: the bytes that ask (mode 0)
  std::string inicio, fim;               // frame: start=HEX, end=HEX
  std::optional<std::pair<int, int>> campo;  // frame: field=FROM-TO (1-based, in the frame's text)
  std::optional<int> casas;              // frame, line: decimals=N when the number has no point
  std::string unidade;                   // frame, line: unit=kg when the scale sends none
  int confirma = 1;                      // confirm=2: a weight counts once two equal frames come in a row
  bool operator==(const Configuracao&) const = default;
};

// Takes one "key=value" word of a mapping line into `c`; the complaint when
// the key is unknown, the value bad or the option not one of the protocol's
// (call it for protocol= first).
std::optional<std::string> ajustaOpcao(Configuracao& c, std::string_view chave, std::string_view valor);
// What is missing once the whole line is read ("frame needs end= and field=").
std::optional<std::string> confereConfiguracao(const Configuracao& c);
// The words that write `c` back into a mapping line ("" for the default).
std::string textoDaConfiguracao(const Configuracao& c);
// True for the keys ajustaOpcao takes.
bool opcaoDeProtocolo(std::string_view chave);

// What the reader counted since it last started over: what a reading with
// no frame says instead of "no answer".
struct Contagem {
  std::size_t bytes = 0;        // bytes that came
  std::size_t semQuadro = 0;    // bytes that made no frame
  std::size_t somaErrada = 0;   // frames dropped for a bad checksum
  std::size_t quadros = 0;      // readings made
};

// How a protocol cuts frames out of the bytes waiting.
struct Casamento {
  enum Tipo {
    Quadro,      // a whole frame of `tamanho` bytes at the start
    Incompleto,  // the start of a frame: more bytes are needed
    Invalido,    // no frame starts here: drop `tamanho` bytes
    Ignorado,    // `tamanho` bytes that mean nothing and count as no fault (a stray LF)
  } tipo;
  std::size_t tamanho = 1;
};

// What a whole frame means: a reading, a frame of the protocol that does not
// decode (garbled) or one whose checksum is wrong.
struct Decodificado {
  enum Tipo { Leitura, Ilegivel, SomaErrada } tipo;
  protocolos::Leitura leitura;
};

struct Contexto {
  const Configuracao* configuracao;
  int modelo;  // the model code of the five-function contract (enq's text lengths)
};

struct Protocolo {
  std::string_view nome;
  std::string_view pedidoPadrao;  // "" : the scale sends on its own
  std::string_view tara, zero;    // "" : the protocol has no such command
  bool dizEstabilidade;           // its frames tell stable from moving
  bool somaSimples;               // its checksum is a plain sum of the bytes
  // `silencio`: the line went quiet after these bytes, so a frame that may
  // end here (an optional checksum not sent) ends.
  Casamento (*casa)(std::string_view bytes, bool silencio, const Contexto& contexto);
  Decodificado (*decodifica)(std::string_view quadro, const Contexto& contexto);
  std::vector<std::string_view> opcoes;  // the keys it takes besides request= and confirm=
};

// The registry: every protocol by name, in the order of the README.
const std::vector<const Protocolo*>& protocolos();
const Protocolo* protocoloPorNome(std::string_view nome);

// The request bytes for mode 0 by the configuration ("" : none).
std::string pedidoDe(const Configuracao& c);

// Whether a weight shown as valid (ok or negative) counts only once the
// frame before it said the same, because one frame's own check can miss a
// change: a plain sum misses two flips of one bit that cancel out (a digit
// one up, another byte one down), and parity misses two flips in one
// character. Readings in other states, and with confirm=2 every weight,
// follow the configuration.
bool confirmaPesoValido(const Protocolo& protocolo, bool linhaComParidade);

// The incremental reader of one protocol: bytes in, readings out. Pure: the
// same bytes in the same pieces give the same readings and counts.
class Analisador {
 public:
  // `confirmaValido`: a weight shown as valid needs its twin (see
  // confirmaPesoValido); a reader that judges frames itself leaves it off.
  Analisador(const Protocolo& protocolo, Configuracao configuracao, int modelo = 0, bool confirmaValido = false);
  // Takes the bytes that came; each whole frame becomes a reading.
  void recebe(std::string_view bytes);
  // The line went quiet: a frame that may end without more bytes ends.
  void silencio();
  // The readings made since the last call, oldest first.
  std::vector<Leitura> tomaLeituras();
  // Forgets a frame under way, the readings not taken and the counts.
  void recomeca();
  const Contagem& contagem() const { return contagem_; }
  // A frame started and has not ended.
  bool quadroComecado() const { return comecado_; }
  const Protocolo& protocolo() const { return *protocolo_; }

 private:
  void analisa(bool silencio);
  void entrega(Leitura leitura);

  const Protocolo* protocolo_;
  Configuracao configuracao_;
  int modelo_;
  std::string pendente_;
  std::vector<Leitura> leituras_;
  Contagem contagem_;
  bool comecado_ = false;
  bool confirmaValido_;
  std::optional<Leitura> anterior_;  // the last frame, the twin a frame that needs one looks for
};

}  // namespace protocolos
