// One reading as a scale's protocol tells it, whatever the protocol: the
// weight as a decimal with its places, its unit and what the scale says of
// it; and the text a person reads as the weight.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace protocolos {

// What the scale is showing, or why there is no reading. The codes are
// those of the typed reading's C struct and of the JSON `state`.
enum class Estado {
  Ok = 0,          // a valid weight (stable, or the protocol cannot tell)
  Instavel = 1,    // the weight is moving
  Negativo = 2,    // below zero
  Sobrecarga = 3,  // over capacity: the number is not the weight
  Subcarga = 4,    // under the range: the number is not the weight
  SemResposta = 5, // nothing came
  Ilegivel = 6,    // bytes came but no valid frame of this protocol
  Desconectada = 7 // the path to the scale is gone
};

// "ok", "unstable", "negative", "overload", "underload", "no-answer",
// "garbled", "disconnected".
std::string_view nomeDoEstado(Estado estado);

// numero / 10^casas: 1.250 is {1250, 3}.
struct Decimal {
  int64_t numero = 0;
  int casas = 0;
  bool operator==(const Decimal&) const = default;
};

// "1.250", "-0.05", "12".
std::string textoDoDecimal(const Decimal& d);

// The first signed decimal number in `texto` ("  -1.250kg", "+00012.345"),
// the sign possibly apart from the digits by spaces; a comma counts as the
// decimal point. `fim` gets the index just past it. None when there is no
// digit or too many to hold.
std::optional<Decimal> primeiroDecimal(std::string_view texto, std::size_t* fim = nullptr);

// An answer to a tare or zero command rather than a weight.
struct Resposta {
  char comando = 0;    // 'T' or 'Z'
  bool aceita = false; // done; false: the scale refused or could not
};

struct Leitura {
  Estado estado = Estado::Ok;
  std::optional<Decimal> peso;   // none when the scale sent no number for it
  std::string unidade;           // "kg", "g", "lb"; "" when not told
  std::optional<bool> estavel;   // none: the protocol does not tell
  std::optional<bool> zero;      // at the centre of zero, when told
  std::optional<bool> liquido;   // net (true) or gross, when told
  std::optional<Decimal> tara;   // when told
  std::string bruto;             // the frame's bytes as they came
  // The weight text of a protocol whose text is the weight as sent (enq).
  std::optional<std::string> textoComoVeio;
  std::optional<Resposta> resposta;
};

// A reading that is only a state: no answer, garbled, disconnected.
inline Leitura leituraSo(Estado estado) {
  Leitura l;
  l.estado = estado;
  return l;
}

// The text the five-function callers get as the weight: the text as sent
// for enq; else the number with its decimal point and unit, and the state in
// Portuguese words when it is not a valid stable weight ("1.250 kg
// instável", "sobrecarga", "peso negativo"). A negative weight is its
// number alone ("-0.500 kg"): the sign says it. Overload and underload never
// show a number: what the scale sends then is not the weight.
std::string textoDoPeso(const Leitura& leitura);

// A textoDoPeso in state `estado` with its state's words in the user's
// language, for a person at a terminal; the weight text itself keeps the
// Portuguese words its callers and the wire rely on.
std::string textoNoIdioma(std::string texto, Estado estado);

}  // namespace protocolos
