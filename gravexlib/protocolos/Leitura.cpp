/*
 * Turns readings into text and reads numbers from text. Decimals print with their places restored,
 * and primeiroDecimal pulls the first signed number out of a frame's text. textoDoPeso builds the
 * caller-facing weight text from a Leitura: the enq text as sent, or the number and unit followed
 * by the Portuguese state words. textoNoIdioma then swaps those trailing words for their
 * translation, so it expects text shaped by textoDoPeso for the same state.
 */
#include "gravexlib/protocolos/Leitura.h"

#include <cstdlib>

#include "platform/Traducao.h"
#include "scale/GravexExtensoes.h"

namespace protocolos {

// The codes are those of the typed reading's C struct.
static_assert(static_cast<int>(Estado::Ok) == GRAVEX_ESTADO_OK &&
              static_cast<int>(Estado::Instavel) == GRAVEX_ESTADO_INSTAVEL &&
              static_cast<int>(Estado::Negativo) == GRAVEX_ESTADO_NEGATIVO &&
              static_cast<int>(Estado::Sobrecarga) == GRAVEX_ESTADO_SOBRECARGA &&
              static_cast<int>(Estado::Subcarga) == GRAVEX_ESTADO_SUBCARGA &&
              static_cast<int>(Estado::SemResposta) == GRAVEX_ESTADO_SEM_RESPOSTA &&
              static_cast<int>(Estado::Ilegivel) == GRAVEX_ESTADO_ILEGIVEL &&
              static_cast<int>(Estado::Desconectada) == GRAVEX_ESTADO_DESCONECTADA);

// A code the scale table names with "" falls back to the garbled state's name, so the result is
// never empty.
std::string_view nomeDoEstado(Estado estado) {
  const std::string_view nome = scale::nomeDoEstado(static_cast<int32_t>(estado));
  return nome.empty() ? scale::nomeDoEstado(GRAVEX_ESTADO_ILEGIVEL) : nome;
}

// The places are restored by inserting a point counted from the right; {1250, 3} gives "1.250".
std::string textoDoDecimal(const Decimal& d) {
  const bool negativo = d.numero < 0;
  // The magnitude as unsigned, so that the smallest int64 has one too.
  const uint64_t magnitude = negativo ? uint64_t{0} - static_cast<uint64_t>(d.numero)
                                      : static_cast<uint64_t>(d.numero);
  std::string digitos = std::to_string(magnitude);
  // With too few digits, leading zeros are padded first: {5, 2} gives "5", then "005", then
  // "0.05".
  if (d.casas > 0) {
    const auto casas = static_cast<std::size_t>(d.casas);
    if (digitos.size() <= casas) digitos.insert(0, casas + 1 - digitos.size(), '0');
    digitos.insert(digitos.size() - casas, 1, '.');
  }
  return negativo ? "-" + digitos : digitos;
}

std::optional<Decimal> primeiroDecimal(std::string_view texto, std::size_t* fim) {
  std::size_t i = 0;
  for (; i < texto.size(); ++i) {
    if (texto[i] >= '0' && texto[i] <= '9') break;
  }
  if (i == texto.size()) return std::nullopt;
  // The sign: the last non-space before the digits, when it is one.
  bool negativo = false;
  // Walks back over spaces to the nearest other byte: "- 1" is negative, while "+1" and "x1" are
  // not.
  for (std::size_t j = i; j > 0; --j) {
    const char c = texto[j - 1];
    if (c == ' ') continue;
    negativo = c == '-';
    break;
  }
  Decimal d;
  uint64_t numero = 0;
  int digitos = 0;
  bool ponto = false;
  for (; i < texto.size(); ++i) {
    const char c = texto[i];
    if (c >= '0' && c <= '9') {
      // At most 18 digits stay below 2^63, so the negation and cast below cannot overflow.
      if (++digitos > 18) return std::nullopt;
      numero = numero * 10 + static_cast<uint64_t>(c - '0');
      if (ponto) ++d.casas;
    } else if ((c == '.' || c == ',') && !ponto && i + 1 < texto.size() && texto[i + 1] >= '0' &&
               texto[i + 1] <= '9') {
      // Only one point is taken, and only with a digit right after it: "1.2.3" reads 1.2, and "5."
      // reads 5 with fim at the point.
      ponto = true;
    } else {
      break;
    }
  }
  d.numero = negativo ? -static_cast<int64_t>(numero) : static_cast<int64_t>(numero);
  if (fim) *fim = i;
  return d;
}

namespace {

const char* palavrasDoEstado(Estado estado) {
  switch (estado) {
    case Estado::Instavel: return "instável";
    case Estado::Negativo: return "peso negativo";
    case Estado::Sobrecarga: return "sobrecarga";
    case Estado::Subcarga: return "abaixo da faixa";
    default: return "";
  }
}

// The same words for people, translated where they are shown.
const char* palavrasParaPessoas(Estado estado) {
  switch (estado) {
    case Estado::Instavel: return N_("unstable");
    case Estado::Negativo: return N_("negative weight");
    case Estado::Sobrecarga: return N_("overload");
    case Estado::Subcarga: return N_("below range");
    default: return "";
  }
}

}  // namespace

// An example: "1.250 kg instável" loses its last "instável" and gains the translated "unstable".
// Text with other endings is returned unchanged.
std::string textoNoIdioma(std::string texto, Estado estado) {
  const std::string_view palavras = palavrasDoEstado(estado);
  if (palavras.empty() || !texto.ends_with(palavras)) return texto;
  texto.erase(texto.size() - palavras.size());
  return texto + _(palavrasParaPessoas(estado));
}

std::string textoDoPeso(const Leitura& leitura) {
  if (leitura.textoComoVeio) return *leitura.textoComoVeio;
  const Estado e = leitura.estado;
  if (e == Estado::SemResposta || e == Estado::Ilegivel || e == Estado::Desconectada) return "";
  std::string texto;
  // Overload and underload carry no number, so they come out as their words alone.
  if (leitura.peso && e != Estado::Sobrecarga && e != Estado::Subcarga) {
    texto = textoDoDecimal(*leitura.peso);
    if (!leitura.unidade.empty()) texto += " " + leitura.unidade;
  }
  // A negative weight's sign already says it: the words come only where no
  // sign shows (no number, or one that reads zero or above).
  if (e == Estado::Negativo && texto.starts_with('-')) return texto;
  // Only a sign-less Negativo gets words, as in "0.000 kg peso negativo". Ok adds nothing.
  if (const std::string palavras = palavrasDoEstado(e); !palavras.empty())
    texto += (texto.empty() ? "" : " ") + palavras;
  return texto;
}

}  // namespace protocolos
