// The protocols of the registry, and the pieces their readers share.
#pragma once

#include <cstdint>
#include <string_view>

#include "gravexlib/protocolos/Protocolo.h"

namespace protocolos {

inline constexpr char kSTX = 0x02;
inline constexpr char kETX = 0x03;
inline constexpr char kENQ = 0x05;
inline constexpr char kCR = 0x0D;
inline constexpr char kLF = 0x0A;

extern const Protocolo kEnq;
extern const Protocolo kEnq5;
extern const Protocolo kEnqComPreco;
extern const Protocolo kContinuo;
extern const Protocolo kPedidoW;
extern const Protocolo kComando;
extern const Protocolo kLinha;
extern const Protocolo kQuadro;

inline bool controle(char c) {
  const auto b = static_cast<uint8_t>(c);
  return b < 0x20 || b == 0x7F;
}

// A frame that opens with STX and ends at the first of `fins`, its text
// between `minimo` and `maximo` bytes with no control byte and no STX.
Casamento casaEntreStx(std::string_view bytes, std::string_view fins, std::size_t minimo, std::size_t maximo);

// A line: bytes up to CR or LF (an LF right after the CR belongs to it);
// a lone CR or LF is no fault. `exigeLf`: a line ends at CR LF only.
Casamento casaLinha(std::string_view bytes, bool silencio, std::size_t maximo, bool exigeLf);

// Without spaces at either end.
std::string_view apara(std::string_view s);

// The weight, sign and state words of a printed line ("ST,GS,+00012.345kg",
// "  1.250 kg", "OL"), into `leitura`; false when it holds no weight.
bool interpretaLinha(std::string_view texto, const Configuracao& c, Leitura& leitura);

// Digits only, spaces before them standing for zeros ("  1250").
std::optional<int64_t> digitos(std::string_view campo);

// The state a reading gets from what its frame said.
Estado estadoDe(bool sobrecarga, bool subcarga, bool instavel, bool negativo);

}  // namespace protocolos
