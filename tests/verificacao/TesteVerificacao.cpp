// The verification run's core: the tolerance table of OIML R 76-1 (table 6)
// for each class at its boundaries, initial and in service; the points
// proposed for a typical class III scale; verdicts; the run's JSON both ways
// and its malformed forms.
#include <gtest/gtest.h>

#include "verificacao/ArquivoDoEnsaio.h"
#include "verificacao/Ensaio.h"
#include "verificacao/Tolerancia.h"

namespace {

using namespace verificacao;

Decimal d(const char* texto) { return *decimalDoTexto(texto); }

std::string t(const Decimal& x) { return protocolos::textoDoDecimal(x); }

// m in e, the limit in e: each class at 0, at each change and just past it,
// and at the top of its range. e = 1 g written in kg, so that a limit of
// 0.5 e must be exact at one place more than e has.
TEST(Tolerancia, TabelaDaR76PorClasseNosDegraus) {
  struct Caso {
    Classe classe;
    const char* carga;  // kg, with e = 0.001 kg
    const char* inicial;
    const char* emServico;
  };
  const Caso casos[] = {
      {Classe::I, "0", "0.0005", "0.0010"},          {Classe::I, "50", "0.0005", "0.0010"},
      {Classe::I, "50.001", "0.0010", "0.0020"},     {Classe::I, "200", "0.0010", "0.0020"},
      {Classe::I, "200.001", "0.0015", "0.0030"},    {Classe::II, "5", "0.0005", "0.0010"},
      {Classe::II, "5.001", "0.0010", "0.0020"},     {Classe::II, "20", "0.0010", "0.0020"},
      {Classe::II, "20.001", "0.0015", "0.0030"},    {Classe::II, "100", "0.0015", "0.0030"},
      {Classe::III, "0", "0.0005", "0.0010"},        {Classe::III, "0.5", "0.0005", "0.0010"},
      {Classe::III, "0.501", "0.0010", "0.0020"},    {Classe::III, "2", "0.0010", "0.0020"},
      {Classe::III, "2.001", "0.0015", "0.0030"},    {Classe::III, "10", "0.0015", "0.0030"},
      {Classe::IIII, "0.05", "0.0005", "0.0010"},    {Classe::IIII, "0.051", "0.0010", "0.0020"},
      {Classe::IIII, "0.2", "0.0010", "0.0020"},     {Classe::IIII, "0.201", "0.0015", "0.0030"},
      // Between two multiples of e the load is compared as it is: 500.5 e > 500 e.
      {Classe::III, "0.5005", "0.0010", "0.0020"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(nomeDaClasse(c.classe) + " at " + c.carga);
    EXPECT_EQ(t(erroMaximo(c.classe, Ocasiao::Inicial, d(c.carga), d("0.001"))), c.inicial);
    EXPECT_EQ(t(erroMaximo(c.classe, Ocasiao::EmServico, d(c.carga), d("0.001"))), c.emServico);
  }
  // e = 5 g: 0.5 e is 2.5 g, exactly.
  EXPECT_EQ(t(erroMaximo(Classe::III, Ocasiao::Inicial, d("2.5"), d("0.005"))), "0.0025");
  EXPECT_EQ(t(erroMaximo(Classe::III, Ocasiao::Inicial, d("15"), d("0.005"))), "0.0075");
}

TEST(Tolerancia, DecimaisDigitadosENomes) {
  EXPECT_EQ(decimalDoTexto("0,005"), (Decimal{5, 3}));
  EXPECT_EQ(decimalDoTexto(" -1.5 "), (Decimal{-15, 1}));
  for (const char* ruim : {"", "kg", "1kg", "1.2.3", "1e3", "--1", "0.0000001", "99999999999999", "1 2"})
    EXPECT_FALSE(decimalDoTexto(ruim).has_value()) << ruim;
  EXPECT_EQ(classeDoNome("IIII"), Classe::IIII);
  EXPECT_FALSE(classeDoNome("iii").has_value());
  EXPECT_EQ(ocasiaoDoNome(nomeDaOcasiao(Ocasiao::EmServico)), Ocasiao::EmServico);
}

Instrumento classeIII() {
  Instrumento i;
  i.classe = Classe::III;
  i.e = d("0.005");
  i.maximo = d("15");
  i.minimo = d("0.1");
  return i;
}

// Max 15 kg, e 5 g: 3000 e; Min 20 e. The limit changes at 500 e (2.5 kg)
// and 2000 e (10 kg).
TEST(Pontos, BalancaTipicaClasseIII) {
  std::vector<std::string> vistos;
  for (const Ponto& p : pontosPropostos(classeIII()))
    vistos.push_back(nomeDaProva(p.prova) + ":" + std::to_string(p.posicao) + ":" + t(p.carga));
  const std::vector<std::string> esperados = {
      "load:0:0.000",           "load:0:0.100",           "load:0:2.500",           "load:0:10.000",
      "load:0:15.000",          "unload:0:10.000",      "unload:0:2.500",         "unload:0:0.100",
      "unload:0:0.000",         "eccentricity:0:5.000", "eccentricity:1:5.000",   "eccentricity:2:5.000",
      "eccentricity:3:5.000",   "eccentricity:4:5.000", "repeatability:1:7.500",  "repeatability:2:7.500",
      "repeatability:3:7.500",  "return-to-zero:0:0.000"};
  EXPECT_EQ(vistos, esperados);

  // A small scale (Max 400 e) has no change inside its range; Max/3 is
  // taken down to a multiple of e.
  Instrumento pequena = classeIII();
  pequena.maximo = d("2");
  pequena.minimo = d("0");
  const auto p = pontosPropostos(pequena);
  EXPECT_EQ(p.size(), 2u + 1 + 5 + 3 + 1);
  EXPECT_EQ(t(p[3].carga), "0.665");
}

TEST(Pontos, InstrumentoImpossivelDizPorque) {
  Instrumento i = classeIII();
  EXPECT_EQ(problemaDoInstrumento(i), "");
  i.minimo = d("15");
  EXPECT_EQ(problemaDoInstrumento(i), "Min must be below Max");
  i = classeIII();
  i.e = d("0");
  EXPECT_EQ(problemaDoInstrumento(i), "e must be above zero");
  i = classeIII();
  i.maximo = d("50000");
  EXPECT_EQ(problemaDoInstrumento(i), "Max is more than 1000000 e");
}

TEST(Veredito, ErroNoLimiteAprovaUmAMaisReprovaERepetibilidade) {
  const Instrumento i = classeIII();
  const Ponto max{Prova::Carga, 0, d("15")};
  auto m = julga(max, d("15.0075"), i, Ocasiao::Inicial);  // 1.5 e exactly: within
  EXPECT_TRUE(m.aprovada);
  EXPECT_EQ(t(m.erro), "0.0075");
  m = julga(max, d("15.010"), i, Ocasiao::Inicial);
  EXPECT_FALSE(m.aprovada);
  EXPECT_TRUE(julga(max, d("15.010"), i, Ocasiao::EmServico).aprovada);
  EXPECT_FALSE(semLeitura(max, "no answer", i, Ocasiao::Inicial).aprovada);

  // Each repeatability reading within ±5 g at 7.5 kg, but 10 g apart: the
  // spread exceeds the limit, so the round fails.
  std::vector<Medicao> medicoes;
  for (const char* leitura : {"7.495", "7.505", "7.500"})
    medicoes.push_back(julga({Prova::Repetibilidade, 1, d("7.5")}, d(leitura), i, Ocasiao::Inicial));
  const Rodada r = fechaRodada(medicoes);
  EXPECT_TRUE(std::all_of(r.medicoes.begin(), r.medicoes.end(), [](const Medicao& x) { return x.aprovada; }));
  EXPECT_EQ(t(*r.amplitudeDaRepetibilidade), "0.010");
  EXPECT_FALSE(r.aprovada);
  medicoes.pop_back();
  medicoes[1] = julga({Prova::Repetibilidade, 2, d("7.5")}, d("7.500"), i, Ocasiao::Inicial);
  EXPECT_TRUE(fechaRodada(medicoes).aprovada);
  EXPECT_FALSE(fechaRodada({}).aprovada);
}

Ensaio ensaioDeExemplo() {
  Ensaio e;
  e.estabelecimento = "Açougue Central";
  e.tecnico = "Ana";
  e.data = "2026-12-18T04:00:00Z";
  e.porta = "COM1";
  e.mapeamento = "COM1=/dev/ttyUSB0 9600 8N1 protocol=command";
  e.deteccao = "protocol command at 9600 8N1";
  e.instrumento = classeIII();
  e.instrumento.nome = "Balcão 1";
  e.instrumento.numeroDeSerie = "SN-42";
  std::vector<Medicao> m;
  for (const Ponto& p : pontosPropostos(e.instrumento)) m.push_back(julga(p, p.carga, e.instrumento, e.ocasiao));
  m[4] = semLeitura(m[4].ponto, "no stable weight", e.instrumento, e.ocasiao);
  e.comoEncontrada = fechaRodada(m);
  e.comandos = {{"zero", true, ""}, {"tare", false, "protocol enq has no tare command"}};
  e.quadros = {{"2026-12-18T04:00:01Z", "0220312e3235300d", "1.250 kg"}};
  return e;
}

TEST(ArquivoDoEnsaio, IdaEVoltaSemPerda) {
  const Ensaio e = ensaioDeExemplo();
  const std::string texto = textoDoEnsaio(e);
  const Ensaio lido = ensaioDoTexto(texto);
  EXPECT_EQ(textoDoEnsaio(lido), texto);
  EXPECT_EQ(lido.instrumento.nome, "Balcão 1");
  ASSERT_TRUE(lido.comoEncontrada);
  EXPECT_FALSE(lido.comoEncontrada->aprovada);
  EXPECT_FALSE(lido.comoDeixada);
  EXPECT_FALSE(lido.comoEncontrada->medicoes[4].leitura);
  EXPECT_EQ(lido.comoEncontrada->medicoes[4].motivo, "no stable weight");
  // Decimals are texts in the file, never binary numbers.
  EXPECT_NE(texto.find(R"("limit": "0.0075")"), std::string::npos) << texto;
}

TEST(ArquivoDoEnsaio, MalformadoDaErroClaroNuncaQueda) {
  const std::string bom = textoDoEnsaio(ensaioDeExemplo());
  const auto troca = [&](const std::string& de, const std::string& para) {
    std::string s = bom;
    const auto pos = s.find(de);
    EXPECT_NE(pos, std::string::npos) << de;
    return s.replace(pos, de.size(), para);
  };
  struct Caso {
    std::string texto;
    std::string erro;
  };
  const Caso casos[] = {
      {"", "not JSON"},
      {"{", "not JSON"},
      {"[1]", "not a verification run: the JSON is not an object"},
      {"{}", "missing \"version\""},
      {troca(R"("version": 1)", R"("version": 2)"), "version: not a version this program knows (1)"},
      {troca(R"("class": "III")", R"("class": "V")"), "scale.class: not I, II, III or IIII"},
      {troca(R"("e": "0.005")", R"("e": 0.005)"), "scale.e: not a decimal"},
      {troca(R"("load": "15.000")", R"("load": "15kg")"), "as_found.points[4].load: not a decimal"},
      {troca(R"("position": 4)", R"("position": 9)"), "as_found.points[13].position: not a position from 0 to 4"},
      {troca(R"("test": "unload")", R"("test": "drop")"), "as_found.points[5].test: not a known test"},
      {troca(R"("site": "Açougue Central")", R"("site": null)"), "site: not a text"},
      {troca(R"("frames": [)", R"("frames": 3, "x": [)"), "frames: not a list"},
      {troca(R"("verification": "initial")", R"("verification": "later")"),
       "verification: not \"initial\" or \"in-service\""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.erro);
    try {
      ensaioDoTexto(c.texto);
      ADD_FAILURE() << "read";
    } catch (const EnsaioIlegivel& e) {
      EXPECT_EQ(std::string(e.what()), c.erro);
    }
  }
}

}  // namespace
