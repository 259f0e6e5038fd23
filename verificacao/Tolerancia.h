// The maximum permissible errors of a non-automatic weighing instrument by
// its accuracy class (OIML R 76-1, table 6), in exact decimals: no binary
// floating point ever decides a verdict.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gravexlib/protocolos/Leitura.h"

namespace verificacao {

using protocolos::Decimal;

enum class Classe { I, II, III, IIII };
// Initial verification, or in service (where the limits are twice as wide).
enum class Ocasiao { Inicial, EmServico };

// "I", "II", "III", "IIII"; none for anything else.
std::optional<Classe> classeDoNome(std::string_view nome);
std::string nomeDaClasse(Classe classe);
// "initial", "in-service".
std::optional<Ocasiao> ocasiaoDoNome(std::string_view nome);
std::string nomeDaOcasiao(Ocasiao ocasiao);

// The loads, in verification intervals e, up to which (inclusive) the limit
// is 0.5 e and then 1 e; above the second it is 1.5 e.
struct Degraus {
  long meioE;
  long umE;
};
Degraus degrausDaClasse(Classe classe);

// The largest values a run holds, so that every sum and product below fits
// in 64 bits: |number| < 10^11 and 0 to 6 decimal places.
bool cabe(const Decimal& d);
// A decimal typed by a person: "15", "0.005", "-1,5"; nothing else around
// it. None when it is not one or does not fit.
std::optional<Decimal> decimalDoTexto(std::string_view texto);

// Exact arithmetic on values that fit.
Decimal comCasas(const Decimal& d, int casas);  // casas >= d.casas
Decimal soma(const Decimal& a, const Decimal& b);
Decimal diferenca(const Decimal& a, const Decimal& b);  // a - b
int compara(const Decimal& a, const Decimal& b);        // <0, 0, >0
Decimal absoluto(const Decimal& d);

// The maximum permissible error (its magnitude) at `carga` for a scale of
// `classe` with interval `e`.
Decimal erroMaximo(Classe classe, Ocasiao ocasiao, const Decimal& carga, const Decimal& e);

}  // namespace verificacao
