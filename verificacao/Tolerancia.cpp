/*
 * Exact decimal arithmetic on protocolos::Decimal, a whole number with a count of places, and the
 * class limits built on it. cabe bounds values to under 10^11 with at most 6 places, so comCasas,
 * soma and diferenca can align places with potencia10 in 64 bits. compara aligns in 128 bits
 * instead. erroMaximo counts half intervals from the class steps and returns the result one place
 * finer than e so the half is exact.
 */
#include "verificacao/Tolerancia.h"

#include <algorithm>
#include <cstdint>

namespace verificacao {

namespace {

// 10^11 scaled by 10^6 for the most places is 10^17, inside the int64 range.
constexpr int64_t kLimite = 100'000'000'000;  // 10^11
constexpr int kCasasMaximas = 6;

int64_t potencia10(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

}  // namespace

std::optional<Classe> classeDoNome(std::string_view nome) {
  if (nome == "I") return Classe::I;
  if (nome == "II") return Classe::II;
  if (nome == "III") return Classe::III;
  if (nome == "IIII") return Classe::IIII;
  return std::nullopt;
}

std::string nomeDaClasse(Classe classe) {
  switch (classe) {
    case Classe::I: return "I";
    case Classe::II: return "II";
    case Classe::III: return "III";
    case Classe::IIII: return "IIII";
  }
  return "";
}

std::optional<Ocasiao> ocasiaoDoNome(std::string_view nome) {
  if (nome == "initial") return Ocasiao::Inicial;
  if (nome == "in-service") return Ocasiao::EmServico;
  return std::nullopt;
}

// Any value other than Inicial is named in-service.
std::string nomeDaOcasiao(Ocasiao ocasiao) { return ocasiao == Ocasiao::Inicial ? "initial" : "in-service"; }

Degraus degrausDaClasse(Classe classe) {
  switch (classe) {
    case Classe::I: return {50000, 200000};
    case Classe::II: return {5000, 20000};
    case Classe::III: return {500, 2000};
    case Classe::IIII: return {50, 200};
  }
  // Reached only for a value outside the enum; it falls back to class III's steps.
  return {500, 2000};
}

bool cabe(const Decimal& d) {
  // Both bounds are exclusive, so ±10^11 itself does not fit.
  return d.casas >= 0 && d.casas <= kCasasMaximas && d.numero > -kLimite && d.numero < kLimite;
}

std::optional<Decimal> decimalDoTexto(std::string_view texto) {
  while (!texto.empty() && texto.front() == ' ') texto.remove_prefix(1);
  while (!texto.empty() && texto.back() == ' ') texto.remove_suffix(1);
  if (texto.empty()) return std::nullopt;
  // Only spaces are trimmed, then one optional sign, and a digit must come next, so ".5" and a
  // lone sign are refused.
  const std::size_t inicio = texto.front() == '-' || texto.front() == '+' ? 1 : 0;
  if (inicio == texto.size() || texto[inicio] < '0' || texto[inicio] > '9') return std::nullopt;
  std::size_t fim = 0;
  const auto d = protocolos::primeiroDecimal(texto, &fim);
  // The parser's end must reach the end of the trimmed text, so any trailing characters refuse the
  // whole text.
  if (!d || fim != texto.size() || !cabe(*d)) return std::nullopt;
  return d;
}

Decimal comCasas(const Decimal& d, int casas) {
  // Only adds places: asking for fewer returns d unchanged. Example: 1.5 (15, 1) to 3 places gives
  // (1500, 3).
  return {d.numero * potencia10(std::max(0, casas - d.casas)), std::max(casas, d.casas)};
}

Decimal soma(const Decimal& a, const Decimal& b) {
  const int casas = std::max(a.casas, b.casas);
  return {comCasas(a, casas).numero + comCasas(b, casas).numero, casas};
}

// Negates b's number and adds at the finer of the two places.
Decimal diferenca(const Decimal& a, const Decimal& b) { return soma(a, {-b.numero, b.casas}); }

int compara(const Decimal& a, const Decimal& b) {
  // In 128 bits: a limit's product (e × 200000) may pass 64 once aligned.
  const int casas = std::max(a.casas, b.casas);
  __int128 x = a.numero, y = b.numero;
  for (int i = a.casas; i < casas; ++i) x *= 10;
  for (int i = b.casas; i < casas; ++i) y *= 10;
  return x < y ? -1 : (x > y ? 1 : 0);
}

Decimal absoluto(const Decimal& d) { return {d.numero < 0 ? -d.numero : d.numero, d.casas}; }

Decimal erroMaximo(Classe classe, Ocasiao ocasiao, const Decimal& carga, const Decimal& e) {
  const Degraus degraus = degrausDaClasse(classe);
  // The magnitude is used, so a negative load gets the limit of its positive.
  const Decimal m = absoluto(carga);
  // Half intervals: 1, 2 or 3 of them; twice as many in service.
  int meios = 3;
  // Boundaries are inclusive: a load of exactly 500 e in class III still gets one half interval.
  if (compara(m, {e.numero * degraus.meioE, e.casas}) <= 0)
    meios = 1;
  else if (compara(m, {e.numero * degraus.umE, e.casas}) <= 0)
    meios = 2;
  // Example: e 0.005 and one half gives 5 × 5 × 1 = 25 at 4 places, 0.0025. Three halves in
  // service become six, giving 150 at 4 places, 0.0150.
  if (ocasiao == Ocasiao::EmServico) meios *= 2;
  // meios × e / 2, exact with one place more: e × 5 × meios / 10.
  return {e.numero * 5 * meios, e.casas + 1};
}

}  // namespace verificacao
