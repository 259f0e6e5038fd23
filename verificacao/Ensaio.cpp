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

std::optional<Prova> provaDoNome(std::string_view nome) {
  for (Prova p : {Prova::Carga, Prova::Descarga, Prova::Excentricidade, Prova::Repetibilidade, Prova::RetornoAZero})
    if (nomeDaProva(p) == nome) return p;
  return std::nullopt;
}

std::string problemaDoInstrumento(const Instrumento& i) {
  if (!cabe(i.e) || !cabe(i.maximo) || !cabe(i.minimo)) return _("a figure is too large or has too many decimals");
  if (i.e.numero <= 0) return _("e must be above zero");
  if (i.minimo.numero < 0) return _("Min must not be negative");
  if (compara(i.minimo, i.maximo) >= 0) return _("Min must be below Max");
  if (compara(i.maximo, {i.e.numero * 1'000'000, i.e.casas}) > 0) return _("Max is more than 1000000 e");
  return "";
}

namespace {

// The largest whole multiple of e not above `carga` (loads are never negative).
Decimal multiploDeE(const Decimal& carga, const Decimal& e) {
  const int casas = std::max(carga.casas, e.casas);
  const int64_t c = comCasas(carga, casas).numero, passo = comCasas(e, casas).numero;
  return {c / passo * passo, casas};
}

Decimal metade(const Decimal& d, int partes) {
  // d / partes with one place more, cut to a multiple of e afterwards.
  const Decimal maior = comCasas(d, d.casas + 1);
  return {maior.numero / partes, maior.casas};
}

}  // namespace

std::vector<Ponto> pontosPropostos(const Instrumento& i) {
  const Decimal zero{0, i.e.casas};
  std::vector<Decimal> subida{zero};
  if (i.minimo.numero > 0) subida.push_back(i.minimo);
  const Degraus degraus = degrausDaClasse(i.classe);
  for (long n : {degraus.meioE, degraus.umE}) {
    const Decimal troca{i.e.numero * n, i.e.casas};
    if (compara(troca, i.minimo) > 0 && compara(troca, i.maximo) < 0) subida.push_back(troca);
  }
  subida.push_back(i.maximo);

  std::vector<Ponto> pontos;
  for (const Decimal& c : subida) pontos.push_back({Prova::Carga, 0, c});
  for (auto c = subida.rbegin() + 1; c != subida.rend(); ++c) pontos.push_back({Prova::Descarga, 0, *c});
  const Decimal terco = multiploDeE(metade(i.maximo, 3), i.e);
  for (int p = 0; p <= 4; ++p) pontos.push_back({Prova::Excentricidade, p, terco});
  const Decimal meio = multiploDeE(metade(i.maximo, 2), i.e);
  for (int p = 1; p <= 3; ++p) pontos.push_back({Prova::Repetibilidade, p, meio});
  pontos.push_back({Prova::RetornoAZero, 0, zero});
  return pontos;
}

Medicao julga(const Ponto& ponto, const Decimal& leitura, const Instrumento& i, Ocasiao ocasiao) {
  Medicao m;
  m.ponto = ponto;
  m.leitura = leitura;
  m.erro = diferenca(leitura, ponto.carga);
  m.limite = erroMaximo(i.classe, ocasiao, ponto.carga, i.e);
  m.aprovada = compara(absoluto(m.erro), m.limite) <= 0;
  return m;
}

Medicao semLeitura(const Ponto& ponto, std::string motivo, const Instrumento& i, Ocasiao ocasiao) {
  Medicao m;
  m.ponto = ponto;
  m.motivo = std::move(motivo);
  m.erro = {0, ponto.carga.casas};
  m.limite = erroMaximo(i.classe, ocasiao, ponto.carga, i.e);
  return m;
}

Rodada fechaRodada(std::vector<Medicao> medicoes) {
  Rodada r;
  r.medicoes = std::move(medicoes);
  r.aprovada = !r.medicoes.empty() &&
               std::all_of(r.medicoes.begin(), r.medicoes.end(), [](const Medicao& m) { return m.aprovada; });
  std::optional<Decimal> menor, maior, limite;
  for (const Medicao& m : r.medicoes) {
    if (m.ponto.prova != Prova::Repetibilidade || !m.leitura) continue;
    if (!menor || compara(*m.leitura, *menor) < 0) menor = m.leitura;
    if (!maior || compara(*m.leitura, *maior) > 0) maior = m.leitura;
    if (!limite || compara(m.limite, *limite) < 0) limite = m.limite;
  }
  if (menor && maior) {
    r.amplitudeDaRepetibilidade = diferenca(*maior, *menor);
    if (compara(*r.amplitudeDaRepetibilidade, *limite) > 0) r.aprovada = false;
  }
  return r;
}

bool ensaioAprovado(const Ensaio& ensaio) {
  if (ensaio.comoDeixada) return ensaio.comoDeixada->aprovada;
  return ensaio.comoEncontrada && ensaio.comoEncontrada->aprovada;
}

}  // namespace verificacao
