/*
 * Turns one scale reading into a weight number, Modbus state bits and a state name. numeroDoPeso
 * parses the first decimal number in a weight text; situacaoDe uses it for untyped readings and
 * for typed "ok" readings that carry no value, and otherwise maps the typed value and state.
 */
#include "server/Situacao.h"

#include <algorithm>

#include "server/modbus/Registros.h"

namespace server {

std::optional<Numero> numeroDoPeso(std::string_view texto) {
  const auto inicio = std::find_if(texto.begin(), texto.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (inicio == texto.end()) return std::nullopt;
  // The sign counts only when '-' sits right before the first digit: "-12" is negative, "- 12" is
  // positive.
  const bool negativo = inicio != texto.begin() && inicio[-1] == '-';
  int64_t valor = 0;
  uint16_t decimais = 0;
  bool depoisDoPonto = false;
  for (auto p = inicio; p != texto.end(); ++p) {
    if (*p >= '0' && *p <= '9') {
      valor = valor * 10 + (*p - '0');
      if (depoisDoPonto) ++decimais;
      if (valor > int64_t{INT32_MAX} + 1) return std::nullopt;
    } else if ((*p == ',' || *p == '.') && !depoisDoPonto && p + 1 != texto.end() && p[1] >= '0' && p[1] <= '9') {
      // Only one separator is taken, and only before a digit: "12,5 kg" gives valor 125 with
      // decimais 1, while "12." stops at 12 with decimais 0.
      depoisDoPonto = true;
    } else {
      break;
    }
  }
  if (negativo) valor = -valor;
  if (valor > INT32_MAX || valor < INT32_MIN) return std::nullopt;
  return Numero{static_cast<int32_t>(valor), decimais};
}

Situacao situacaoDe(const LeituraTomada& l) {
  using namespace modbus;
  const auto nome = scale::nomeDoEstado;
  if (!l.conectada()) return {std::nullopt, kDesconectada, nome(GRAVEX_ESTADO_DESCONECTADA)};
  if (!l.tipada) {
    if (auto n = numeroDoPeso(l.peso)) return {n, 0, nome(GRAVEX_ESTADO_OK)};
    return {std::nullopt, kSemResposta, nome(l.peso.empty() ? GRAVEX_ESTADO_SEM_RESPOSTA : GRAVEX_ESTADO_ILEGIVEL)};
  }
  const GravexLeituraTipada& t = *l.tipada;
  std::optional<Numero> peso;
  // A typed value is kept only with 0 to 9 decimals and a value that fits in 32 bits.
  if (t.temValor && t.casas >= 0 && t.casas <= 9 && t.valor >= INT32_MIN && t.valor <= INT32_MAX)
    peso = Numero{static_cast<int32_t>(t.valor), static_cast<uint16_t>(t.casas)};
  const uint16_t estavel = t.estavel == 1 ? kEstavel : 0;
  switch (t.estado) {
    case GRAVEX_ESTADO_OK:
      // A weight too large for two registers is not shown as another one.
      if (t.temValor && !peso) return {std::nullopt, kSobrecarga, nome(GRAVEX_ESTADO_SOBRECARGA)};
      // A protocol that types no number (enq: the text as sent) keeps the text's.
      return {peso ? peso : numeroDoPeso(l.peso), estavel, nome(t.estado)};
    // An unstable reading keeps its weight but never gets the stable bit.
    case GRAVEX_ESTADO_INSTAVEL: return {peso, 0, nome(t.estado)};
    case GRAVEX_ESTADO_NEGATIVO: return {peso, static_cast<uint16_t>(kNegativo | estavel), nome(t.estado)};
    // Out of range: whatever number came is not the weight.
    case GRAVEX_ESTADO_SOBRECARGA: return {std::nullopt, kSobrecarga, nome(t.estado)};
    case GRAVEX_ESTADO_SUBCARGA: return {std::nullopt, kSubcarga, nome(t.estado)};
    case GRAVEX_ESTADO_SEM_RESPOSTA: return {std::nullopt, kSemResposta, nome(t.estado)};
    case GRAVEX_ESTADO_DESCONECTADA: return {std::nullopt, kDesconectada, nome(t.estado)};
    // Garbled, or a state this service does not know.
    default: return {std::nullopt, kSemResposta, nome(GRAVEX_ESTADO_ILEGIVEL)};
  }
}

}  // namespace server
