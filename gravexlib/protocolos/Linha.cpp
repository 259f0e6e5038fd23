// line: a printed line ending in CR or LF; the first number in it is the
// weight, the letters right after it the unit, and the words ST / US
// (stable, moving), GS / NT (gross, net) and OL (overload) its state.
#include <cstdlib>

#include "gravexlib/protocolos/Pecas.h"

namespace protocolos {

namespace {

Casamento casa(std::string_view b, bool silencio, const Contexto&) { return casaLinha(b, silencio, 128, false); }

Decodificado decodifica(std::string_view q, const Contexto& x) {
  Decodificado d{Decodificado::Leitura, {}};
  const std::string_view texto = semFimDeLinha(q);
  if (temControle(texto) || !interpretaLinha(texto, *x.configuracao, d.leitura)) return {Decodificado::Ilegivel, {}};
  return d;
}

std::string escreve(const Configuracao&, const PesoEnviado& p) {
  const bool foraDaFaixa = p.estado == Estado::Sobrecarga || p.estado == Estado::Subcarga;
  const std::string estado = foraDaFaixa ? "OL" : p.estado == Estado::Instavel ? "US" : "ST";
  Decimal modulo = pesoComSinal(p);
  const bool negativo = modulo.numero < 0;
  modulo.numero = std::llabs(modulo.numero);
  std::string numero = textoDoDecimal(modulo);
  if (numero.size() < 8) numero.insert(0, 8 - numero.size(), '0');
  return estado + ",GS," + (negativo ? "-" : "+") + numero + p.unidade + "\r\n";
}

}  // namespace

extern const Protocolo kLinha{
    .nome = "line",
    .casa = casa,
    .decodifica = decodifica,
    .escreve = escreve,
    .estados = {Estado::Ok, Estado::Instavel, Estado::Negativo, Estado::Sobrecarga},
    .dizEstabilidade = true,
    .dizLiquido = true,
    .precedencia = 20,
    .regraSolta = true,
    .opcoes = {"decimals", "unit"},
};

}  // namespace protocolos
