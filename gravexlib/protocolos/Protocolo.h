// A scale protocol as one unit: the pure reader that turns the bytes a
// scale sends into readings, the pure writer of what such a scale sends
// (the emulator's frames and answers), the bytes that ask for a weight, a
// tare and a zero, what its frames tell, how detection finds it and the
// options a mapping line gives it. Each protocol is one file of this folder
// that defines one Protocolo; Registro.cpp lists them. Nothing here touches
// a device: a port sends what a protocol writes and feeds it what arrives.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gravexlib/protocolos/Leitura.h"

namespace protocolos {

struct Protocolo;

// enq, the protocol of a port whose mapping line names none, as the
// library always spoke.
const Protocolo& protocoloPadrao();

// Line settings of a serial port.
struct LinhaSerial {
  int baud = 9600;
  int bitsDeDados = 8;
  char paridade = 'N';  // 'N', 'E' or 'O'
  int bitsDeParada = 1;
  bool operator==(const LinhaSerial&) const = default;
};

// What a port's mapping line says of its protocol: "protocol=NAME" and the
// options after it.
struct Configuracao {
  const Protocolo* protocolo = &protocoloPadrao();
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
// (call it for protocol= first). protocol= is where a name becomes a unit.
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

// What a scale shows, for a writer to put in a frame.
struct PesoEnviado {
  Decimal peso{1250, 3};
  std::string unidade = "kg";
  Estado estado = Estado::Ok;  // ok, unstable, negative, overload or underload
  std::string texto;           // the weight text as given (enq sends it as it is)
};

// How a frame vouches for its own bytes.
enum class Soma {
  Nenhuma,  // no checksum: only the frame's shape (and the line's parity)
  Simples,  // a plain sum of the bytes: it misses two changes that cancel out
};

// One protocol. Every part but the name and the reader may be left out:
// then the protocol has no such thing (no request, no tare, no option...).
struct Protocolo {
  // The name a mapping line's protocol= and the emulator's --protocol give;
  // stored files rely on it: never renamed.
  std::string_view nome = {};

  // ---- Reader: pure functions of the bytes. ----
  // Cuts the next frame out of the bytes waiting. `silencio`: the line went
  // quiet after these bytes, so a frame that may end here (an optional
  // checksum not sent) ends.
  Casamento (*casa)(std::string_view bytes, bool silencio, const Contexto& contexto) = nullptr;
  // What a whole frame says, in the one reading shape.
  Decodificado (*decodifica)(std::string_view quadro, const Contexto& contexto) = nullptr;

  // ---- Writer: pure, what a scale of this protocol sends (the emulator). ----
  // The frame for `p`. A negative state makes the weight negative; a state
  // the protocol cannot say comes out as the nearest it can.
  std::string (*escreve)(const Configuracao& c, const PesoEnviado& p) = nullptr;
  // The answer to a tare ('T') or zero ('Z') command.
  std::string (*responde)(const Configuracao& c, char comando) = nullptr;
  // The emulator's garbage behaviour: junk sent before each frame (none:
  // bytes no protocol sends); its partial behaviour: an unfinished frame
  // sent before each (none: the first half of the frame).
  std::string (*lixo)(const PesoEnviado& p) = nullptr;
  std::string (*parcial)(const PesoEnviado& p, std::string_view quadro) = nullptr;

  // ---- Requests and commands: the bytes a port sends. ----
  std::string_view pedidoPadrao = {};            // asks for a weight; "": the scale sends on its own
  std::vector<std::string_view> outrosPedidos = {};  // others its scales answer with a weight
  std::string_view tara = {}, zero = {};         // "": the protocol has no such command

  // ---- What its frames tell besides the weight. ----
  std::vector<Estado> estados = {Estado::Ok};  // the states a frame can say (ok, unstable, ...)
  bool dizEstabilidade = false;  // stable or moving
  bool dizLiquido = false;       // net or gross
  bool dizTara = false;          // the tare weight
  bool dizZero = false;          // at the centre of zero
  Soma soma = Soma::Nenhuma;

  // ---- Detection. ----
  // Where it comes in the sweep: 0, never (it needs options to read a
  // frame); else higher first, so that a frame two protocols read goes to
  // the one with the narrower rule.
  int precedencia = 0;
  // Its rule takes almost any bytes between its ends: for detection a
  // frame must also look like a weight.
  bool regraSolta = false;
  // Line settings its scales often have that detection's common list lacks.
  std::vector<LinhaSerial> linhas = {};

  // ---- Options: the mapping line's keys it takes besides request= and
  // confirm=, and what is missing once the line is read. ----
  std::vector<std::string_view> opcoes = {};
  std::optional<std::string> (*confere)(const Configuracao& c) = nullptr;
};

// The registry: every protocol, in the order names are listed to people.
const std::vector<const Protocolo*>& protocolos();
// The unit of a name read from a mapping line or a command line; null when
// there is none such.
const Protocolo* protocoloPorNome(std::string_view nome);

// The request bytes for mode 0 by the configuration ("" : none).
std::string pedidoDe(const Configuracao& c);

// The frame of `c`'s protocol for `p`; its answer to `comando` ("" when the
// protocol has no such command).
std::string quadroDe(const Configuracao& c, const PesoEnviado& p);
std::string respostaDe(const Configuracao& c, char comando);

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
