/*
 * Turns an instrument's figures into an ordered list of test points, judges each reading against
 * the class limit from Tolerancia, and folds a round's measurements into one verdict.
 * pontosPropostos gives the points, julga or semLeitura turns each point into a Medicao,
 * fechaRodada closes a round, and ensaioAprovado picks the round that decides. Figures that pass
 * problemaDoInstrumento fit cabe and have 0 ≤ Min < Max, which keeps the products below within 64
 * bits.
 */
#include "verificacao/Ensaio.h"

#include <algorithm>

#include "platform/Traducao.h"

namespace verificacao {

std::string nomeDaProva(Prova prova) {
  switch (prova) {
    case Prova::Carga: return "load";
    case Prova::Descarga: return "unload";
    case Prova::Excentricidade: return "eccentricity";
    case Prova::Repetibilidade: return "repeatability";
    case Prova::RetornoAZero: return "return-to-zero";
  }
  return "";
}

// Reverses nomeDaProva by trying each of the five kinds in turn, so the two stay in step; an
// unknown or differently cased name gives none.
std::optional<Prova> provaDoNome(std::string_view nome) {
  for (Prova p : {Prova::Carga, Prova::Descarga, Prova::Excentricidade, Prova::Repetibilidade, Prova::RetornoAZero})
    if (nomeDaProva(p) == nome) return p;
  return std::nullopt;
}

std::string descricaoDoPonto(const Ponto& p) {
  switch (p.prova) {
    case Prova::Carga: return _("loading");
    case Prova::Descarga: return _("unloading");
    case Prova::Excentricidade:
      // Position 0 is the centre; corners and repeatability use posicao as their number.
      return p.posicao == 0 ? std::string(_("eccentricity, centre"))
                            : platform::formata(_("eccentricity, corner %s"), p.posicao);
    case Prova::Repetibilidade: return platform::formata(_("repeatability %s"), p.posicao);
    case Prova::RetornoAZero: return _("return to zero");
  }
  return "";
}

std::string problemaDoInstrumento(const Instrumento& i) {
  // The checks run in order and only the first failure is reported; the fit check comes first so
  // the multiplication below cannot overflow.
  if (!cabe(i.e) || !cabe(i.maximo) || !cabe(i.minimo)) return _("a figure is too large or has too many decimals");
  if (i.e.numero <= 0) return _("e must be above zero");
  if (i.minimo.numero < 0) return _("Min must not be negative");
  if (compara(i.minimo, i.maximo) >= 0) return _("Min must be below Max");
  // With e.numero below 10^11 the product stays under 10^17, and compara aligns the places in 128
  // bits.
  if (compara(i.maximo, {i.e.numero * 1'000'000, i.e.casas}) > 0) return _("Max is more than 1000000 e");
  return "";
}

namespace {

// The largest whole multiple of e not above Max / `partes`.
Decimal parteDoMaximo(const Decimal& maximo, const Decimal& e, int partes) {
  // Both figures are taken to the finer of the two places so the integer division counts whole
  // steps. Example: Max 15, e 0.005, partes 3 gives m 15000 and passo 5; 15000 / 15 = 1000, times
  // 5 is 5000 at 3 places, so 5.000.
  const int casas = std::max(maximo.casas, e.casas);
  const int64_t m = comCasas(maximo, casas).numero, passo = comCasas(e, casas).numero;
  return {m / (passo * partes) * passo, casas};
}

}  // namespace

std::vector<Ponto> pontosPropostos(const Instrumento& i) {
  // Every load with e's places at least, as the display shows them.
  const Decimal zero{0, i.e.casas}, minimo = comCasas(i.minimo, i.e.casas), maximo = comCasas(i.maximo, i.e.casas);
  std::vector<Decimal> subida{zero};
  // A Min of zero is skipped so zero is not listed twice.
  if (minimo.numero > 0) subida.push_back(minimo);
  const Degraus degraus = degrausDaClasse(i.classe);
  // The loads where the limit grows, kept only when strictly between Min and Max, and taken in
  // ascending order. Example: class III, e 0.005, Max 15 gives 2.500 and 10.000, so the list is
  // 0.000, 2.500, 10.000, 15.000.
  for (long n : {degraus.meioE, degraus.umE}) {
    const Decimal troca{i.e.numero * n, i.e.casas};
    if (compara(troca, minimo) > 0 && compara(troca, maximo) < 0) subida.push_back(troca);
  }
  subida.push_back(maximo);

  std::vector<Ponto> pontos;
  for (const Decimal& c : subida) pontos.push_back({Prova::Carga, 0, c});
  // Walks down from the load below Max so Max is not repeated, giving 10.000, 2.500, 0.000 in the
  // example; the list always holds zero and Max.
  for (auto c = subida.rbegin() + 1; c != subida.rend(); ++c) pontos.push_back({Prova::Descarga, 0, *c});
  const Decimal terco = parteDoMaximo(i.maximo, i.e, 3);
  for (int p = 0; p <= 4; ++p) pontos.push_back({Prova::Excentricidade, p, terco});
  const Decimal meio = parteDoMaximo(i.maximo, i.e, 2);
  for (int p = 1; p <= 3; ++p) pontos.push_back({Prova::Repetibilidade, p, meio});
  pontos.push_back({Prova::RetornoAZero, 0, zero});
  return pontos;
}

Medicao julga(const Ponto& ponto, const Decimal& leitura, const Instrumento& i, Ocasiao ocasiao) {
  Medicao m;
  m.ponto = ponto;
  m.leitura = leitura;
  // Error and limit are both taken at the nominal load, and a boundary value passes. Example:
  // class III initial, e 0.005, load 10.000, reading 10.005 gives a limit of 0.0050 and an error
  // of 0.005; these are equal, so the point passes.
  m.erro = diferenca(leitura, ponto.carga);
  m.limite = erroMaximo(i.classe, ocasiao, ponto.carga, i.e);
  m.aprovada = compara(absoluto(m.erro), m.limite) <= 0;
  return m;
}

Medicao semLeitura(const Ponto& ponto, std::string motivo, const Instrumento& i, Ocasiao ocasiao) {
  Medicao m;
  m.ponto = ponto;
  m.motivo = std::move(motivo);
  // aprovada keeps its false default and leitura stays empty; the error is a zero at the load's
  // places.
  m.erro = {0, ponto.carga.casas};
  m.limite = erroMaximo(i.classe, ocasiao, ponto.carga, i.e);
  return m;
}

Rodada fechaRodada(std::vector<Medicao> medicoes) {
  Rodada r;
  r.medicoes = std::move(medicoes);
  // A round with no measurements never passes.
  r.aprovada = !r.medicoes.empty() &&
               std::all_of(r.medicoes.begin(), r.medicoes.end(), [](const Medicao& m) { return m.aprovada; });
  std::optional<Decimal> menor, maior, limite;
  for (const Medicao& m : r.medicoes) {
    // Points without a reading drop out of the spread, so one reading alone gives a spread of
    // zero.
    if (m.ponto.prova != Prova::Repetibilidade || !m.leitura) continue;
    if (!menor || compara(*m.leitura, *menor) < 0) menor = m.leitura;
    if (!maior || compara(*m.leitura, *maior) > 0) maior = m.leitura;
    // The spread must meet the smallest limit among these points; limite is set on the same pass
    // as menor.
    if (!limite || compara(m.limite, *limite) < 0) limite = m.limite;
  }
  if (menor && maior) {
    r.amplitudeDaRepetibilidade = diferenca(*maior, *menor);
    if (compara(*r.amplitudeDaRepetibilidade, *limite) > 0) r.aprovada = false;
  }
  return r;
}

bool ensaioAprovado(const Ensaio& ensaio) {
  // An as-left round decides alone; otherwise the as-found one decides, and a run with neither
  // fails.
  if (ensaio.comoDeixada) return ensaio.comoDeixada->aprovada;
  return ensaio.comoEncontrada && ensaio.comoEncontrada->aprovada;
}

}  // namespace verificacao
