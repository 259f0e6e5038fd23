// One record of the store: a weighing, or an entry of the audit trail (a
// change of the configuration, a tare, a zero), and its canonical bytes,
// which are what the record's digest covers.
//
// The canonical bytes, version 1: the line "gravex-record 1", then one line
// for each field below, always all of them, always in this order, each
// "name=value" ended by a single LF:
//   id, kind, time, previous, port, scale, gross, tare, net, unit, decimals,
//   stable, frames, user, reference, event, detail
// Values are UTF-8 text as given, with '\' written "\\", LF "\n", CR "\r"
// and every other byte below 0x20 or 0x7F "\xHH" (two lower-case hex
// digits). id and decimals are decimal integers without sign or leading
// zeros; stable is 0, 1, or empty where not told; previous is the previous
// record's digest in 64 lower-case hex digits (64 zeros for the first
// record of a store); weights are decimal text ("-12.340"), never floats.
// A text is canonical only when writing back what was read gives it byte
// for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace registros {

inline constexpr const char* kTipoPesagem = "weighing";
inline constexpr const char* kTipoAuditoria = "audit";

struct Registro {
  int64_t id = 0;           // the store's own number: unique, only grows
  std::string tipo = kTipoPesagem;
  std::string instante;     // UTC, "2026-12-18T04:15:00.123Z"
  std::string anterior;     // the previous record's digest, hex
  // A weighing.
  std::string porta, balanca;          // the scale's port, and its name if any
  std::string bruto, tara, liquido;    // decimal text, the scale's decimals
  std::string unidade;
  int64_t casas = 0;
  std::optional<bool> estavel;
  std::string quadros;                 // the frames it came from, hex
  std::string usuario, referencia;     // who, and for what (an order, a ticket)
  // An audit entry: what changed (config-word, mapping, users, tare, zero)
  // and how.
  std::string evento, detalhe;

  bool operator==(const Registro&) const = default;
};

// The canonical bytes of `r` (see above). Pure.
std::string canonico(const Registro& r);

// The record whose canonical bytes are `bytes`; none when they are not the
// canonical bytes of any record. Pure.
std::optional<Registro> leCanonico(std::string_view bytes);

// "12.340": a decimal number as a weight is written (a sign, digits, and a
// point followed by digits).
bool decimalValido(std::string_view texto);

// `valor` × 10^-`casas` as decimal text: 12340, 3 -> "12.340".
std::string decimalDe(int64_t valor, int32_t casas);

// Bytes as lower-case hex, and back (none when not hex of whole bytes).
std::string hex(std::string_view bytes);
std::optional<std::string> deHex(std::string_view texto);

}  // namespace registros
