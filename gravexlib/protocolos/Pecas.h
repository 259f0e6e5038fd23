// The pieces the protocols' readers and writers share: control bytes, the
// cutting of STX frames and of lines, the reading of a printed line, and
// the writing of digits and checksums.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gravexlib/protocolos/Protocolo.h"

namespace protocolos {

inline constexpr char kSTX = 0x02;
inline constexpr char kETX = 0x03;
inline constexpr char kENQ = 0x05;
inline constexpr char kCR = 0x0D;
inline constexpr char kLF = 0x0A;

inline bool controle(char c) {
  const auto b = static_cast<uint8_t>(c);
  return b < 0x20 || b == 0x7F;
}

// ---- Reading. ----

// A frame that opens with STX and ends at the first of `fins`, its text
// between `minimo` and `maximo` bytes with no control byte and no STX.
Casamento casaEntreStx(std::string_view bytes, std::string_view fins, std::size_t minimo, std::size_t maximo);

// A line: bytes up to CR or LF (an LF right after the CR belongs to it);
// a lone CR or LF is no fault. `exigeLf`: a line ends at CR LF only.
Casamento casaLinha(std::string_view bytes, bool silencio, std::size_t maximo, bool exigeLf);

// Without spaces at either end.
std::string_view apara(std::string_view s);

// Without the CR and LF at its end.
std::string_view semFimDeLinha(std::string_view q);

// Text frames carry printable bytes only: a control byte inside is a byte
// the line changed (a CR turned NUL joins two frames into one).
bool temControle(std::string_view texto);

// The weight, sign and state words of a printed line ("ST,GS,+00012.345kg",
// "  1.250 kg", "OL"), into `leitura`; false when it holds no weight.
bool interpretaLinha(std::string_view texto, const Configuracao& c, Leitura& leitura);

// Digits only, spaces before them standing for zeros ("  1250").
std::optional<int64_t> digitos(std::string_view campo);

// The state a reading gets from what its frame said.
Estado estadoDe(bool sobrecarga, bool subcarga, bool instavel, bool negativo);

// The byte sum of `q`.
unsigned somaDosBytes(std::string_view q);

// ---- Writing. ----

// The weight with `casas` decimals: 1.25 kg at 3 places is 1250.
int64_t emCasas(const Decimal& d, int casas);

// |n| as `largura` digits, zeros in front; nines when it does not fit.
std::string digitosDe(int64_t n, std::size_t largura);

// `s` right-aligned in `largura` with spaces in front.
std::string alinhado(const std::string& s, std::size_t largura);

// `q` and the byte that makes its sum 0 in 8 bits, and in 7 bits.
std::string comSoma8(std::string q);
std::string comSoma7(std::string q);

std::string maiusculas(std::string s);

// The weight of `p`, made negative by a negative state.
Decimal pesoComSinal(const PesoEnviado& p);

}  // namespace protocolos
