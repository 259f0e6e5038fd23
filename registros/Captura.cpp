/*
 * Turns a typed reading from the scale into a weighing record. porqueNaoPesa gives an empty string
 * when the reading may be recorded, else the reason in the order checked; pesagemDe then builds
 * the record, keeping the raw frames in hex.
 */
#include "registros/Captura.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/Traducao.h"

namespace registros {

std::string porqueNaoPesa(const GravexLeituraTipada& t) {
  if (!t.temValor) return _("the scale sent no weight");
  if (t.estado != GRAVEX_ESTADO_OK && t.estado != GRAVEX_ESTADO_NEGATIVO)
    return _("the scale's weight is not valid (out of range or in error)");
  if (t.estavel < 0) return _("the scale's protocol does not tell whether its weight is stable");
  if (t.estavel == 0) return _("the scale's weight is not stable");
  if (t.casas < 0 || t.casas > 18) return _("the scale's weight has no sound number of decimals");
  return {};
}

Registro pesagemDe(const GravexLeituraTipada& t) {
  Registro r;
  r.casas = t.casas;
  // strnlen bounds the unit to its buffer, so a unit without a terminator is still read safely.
  r.unidade = std::string(t.unidade, strnlen(t.unidade, sizeof t.unidade));
  r.estavel = t.estavel < 0 ? std::nullopt : std::optional<bool>(t.estavel == 1);
  // Clamped to the buffer, so a bad length neither reads past bruto nor goes negative.
  const auto n = static_cast<std::size_t>(std::clamp<int32_t>(t.tamanhoBruto, 0, sizeof t.bruto));
  r.quadros = hex(std::string_view(reinterpret_cast<const char*>(t.bruto), n));
  const int32_t casas = t.casas;
  // liquido 1 means the value is net and gross is rebuilt as net plus tare; 0 is handled below;
  // any other value is recorded as net.
  if (t.liquido == 1) {
    r.liquido = decimalDe(t.valor, casas);
    if (t.temTara) {
      r.tara = decimalDe(t.tara, casas);
      r.bruto = decimalDe(t.valor + t.tara, casas);
    }
  } else if (t.liquido == 0) {
    // A gross weight: the net is what remains of a tare the scale told.
    r.bruto = decimalDe(t.valor, casas);
    r.tara = decimalDe(t.temTara ? t.tara : 0, casas);
    // With value 1500 and tare 200 this gives gross 1500, tare 200 and net 1300, all at the
    // reading's decimals; no tare gives tare 0 and net equal to gross.
    r.liquido = decimalDe(t.valor - (t.temTara ? t.tara : 0), casas);
  } else {
    r.liquido = decimalDe(t.valor, casas);
    if (t.temTara) r.tara = decimalDe(t.tara, casas);
  }
  return r;
}

}  // namespace registros
