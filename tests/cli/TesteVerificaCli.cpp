// gravex verify driven through its standard input against the scale
// emulator, which is told the load on it and an error at one load; then
// gravex report on the run's JSON, read back with pdftotext.
#include <gtest/gtest.h>

#include <regex>

#include "tests/cli/RodaGravex.h"
#include "tests/support/Emulador.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/support/Processo.h"
#include "verificacao/ArquivoDoEnsaio.h"

namespace {

using tests::gravex;

bool temPrograma(const std::string& nome) {
  return std::system(("command -v " + nome + " >/dev/null 2>&1").c_str()) == 0;
}

// What a program writes on standard output, run to its end.
std::string saidaDe(const std::string& programa, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& ambiente = {}) {
  tests::Processo p(programa, args, ambiente);
  std::string s = p.restoDaSaida();
  EXPECT_EQ(p.espera(), 0) << programa << ": " << p.erros();
  return s;
}

class GravexVerifica : public ::testing::Test {
 protected:
  // A class III scale, Max 15 kg, e 5 g, that reads 10 g heavy at 15 kg:
  // beyond 1.5 e (7.5 g), the one failing point of each round.
  GravexVerifica()
      : controle(pasta / "carga"),
        emulador({"--protocol", "command", "--control", controle.string(), "--error-at", "15=0.010"}) {
    tests::escreveArquivo(pasta / "Gravex.conf", "COM1=" + emulador.caminho() + " timeout=1000 protocol=command\n");
    ambiente = {{"GRAVEX_CONF", (pasta / "Gravex.conf").string()}};
  }

  // The run at the terminal: each load asked is put on the emulator, then
  // Enter; `fim` answers the question between the two rounds.
  int roda(const std::string& fim, std::string& conversa) {
    tests::Processo p(GRAVEX_CLI,
                      {"verify", "COM1", "--class", "III", "--e", "0.005", "--max", "15", "--min", "0.1", "--site",
                       "Açougue Central", "--technician", "Ana", "--name", "Balcão 1", "--serial", "SN-42", "--output",
                       (pasta / "run.json").string()},
                      ambiente, true);
    const std::regex carga(R"(place ([0-9.]+) kg)");
    std::string trecho;
    for (int pedaco = 0; pedaco < 400; ++pedaco) {
      const std::string veio = p.ate(": ");
      if (veio.empty()) break;
      trecho += veio;
      conversa += veio;
      if (trecho.ends_with("as-found run: ")) {
        p.escreve(fim + "\n");
      } else if (trecho.ends_with("then press Enter: ")) {
        std::smatch m;
        tests::escreveArquivo(controle, std::regex_search(trecho, m, carga) ? m[1].str() + "\n" : "0\n");
        p.escreve("\n");
      } else {
        continue;
      }
      trecho.clear();
    }
    conversa += p.restoDaSaida();
    return p.espera();
  }

  tests::PastaTemporaria pasta;
  std::filesystem::path controle;
  tests::Emulador emulador;
  std::map<std::string, std::string> ambiente;
};

TEST_F(GravexVerifica, UmPontoForaDoLimiteReprovaNoJsonENoCodigo) {
  std::string conversa;
  EXPECT_EQ(roda("", conversa), 1) << conversa;
  EXPECT_NE(conversa.find("[5/18] loading: place 15.000 kg"), std::string::npos) << conversa;
  EXPECT_NE(conversa.find("reading 15.010 kg, error 0.010, limit ±0.0075: FAIL"), std::string::npos) << conversa;
  EXPECT_NE(conversa.find("The scale FAILED verification."), std::string::npos) << conversa;

  const auto ensaio = verificacao::ensaioDoTexto(tests::leArquivo(pasta / "run.json"));
  EXPECT_EQ(ensaio.instrumento.nome, "Balcão 1");
  EXPECT_NE(ensaio.mapeamento.find("protocol=command"), std::string::npos);
  for (const auto& rodada : {ensaio.comoEncontrada, ensaio.comoDeixada}) {
    ASSERT_TRUE(rodada);
    ASSERT_EQ(rodada->medicoes.size(), 18u);
    EXPECT_FALSE(rodada->aprovada);
    for (std::size_t n = 0; n < rodada->medicoes.size(); ++n) {
      const auto& m = rodada->medicoes[n];
      SCOPED_TRACE(n);
      ASSERT_TRUE(m.leitura) << m.motivo;
      EXPECT_EQ(m.aprovada, n != 4);
      EXPECT_EQ(verificacao::compara(*m.leitura, m.ponto.carga) == 0, n != 4);
    }
  }
  // Every reading's frame is logged; zero and tare tried on the empty scale.
  EXPECT_GE(ensaio.quadros.size(), 36u);
  ASSERT_EQ(ensaio.comandos.size(), 2u);
  EXPECT_TRUE(ensaio.comandos[0].aceito) << ensaio.comandos[0].detalhe;

  // The report: the figures, the verdicts and the JSON's SHA-256 on the page.
  if (!temPrograma("pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  const auto r = gravex({"report", (pasta / "run.json").string()}, ambiente);
  ASSERT_EQ(r.codigo, 0) << r.erros;
  const std::string hash = saidaDe("/usr/bin/env", {"sha256sum", (pasta / "run.json").string()}).substr(0, 64);
  EXPECT_NE(r.saida.find(hash), std::string::npos) << r.saida;
  const std::string texto = saidaDe("/usr/bin/env", {"pdftotext", "-layout", (pasta / "run.pdf").string(), "-"});
  EXPECT_NE(texto.find("Installation report"), std::string::npos) << texto;
  EXPECT_NE(texto.find("Açougue Central"), std::string::npos) << texto;
  EXPECT_NE(texto.find("SN-42"), std::string::npos) << texto;
  EXPECT_TRUE(std::regex_search(texto, std::regex(R"(15\.000 kg +15\.010 kg +0\.010 +0\.0075 +FAIL)"))) << texto;
  EXPECT_TRUE(std::regex_search(texto, std::regex(R"(10\.000 kg +10\.000 kg +0\.000 +0\.0050 +PASS)"))) << texto;
  EXPECT_NE(texto.find("The scale FAILED verification."), std::string::npos) << texto;
  // On every page.
  std::size_t paginas = 0, hashes = 0;
  for (char c : texto) paginas += c == '\f';
  for (auto pos = texto.find(hash); pos != std::string::npos; pos = texto.find(hash, pos + 1)) ++hashes;
  EXPECT_GE(paginas, 2u);
  EXPECT_EQ(hashes, paginas) << texto;

  // In Portuguese where the messages are.
  auto pt = ambiente;
  pt["LANGUAGE"] = "pt_BR";
  pt["LC_ALL"] = "C.UTF-8";
  ASSERT_EQ(gravex({"report", (pasta / "run.json").string(), "--output", (pasta / "pt.pdf").string()}, pt).codigo, 0);
  const std::string portugues = saidaDe("/usr/bin/env", {"pdftotext", (pasta / "pt.pdf").string(), "-"});
  EXPECT_NE(portugues.find("Relatório de instalação"), std::string::npos) << portugues;
  EXPECT_NE(portugues.find("REPROVADO"), std::string::npos) << portugues;
}

TEST_F(GravexVerifica, SoComoEncontradaEFimDaEntradaAntesDoFim) {
  std::string conversa;
  EXPECT_EQ(roda("end", conversa), 1) << conversa;
  const auto ensaio = verificacao::ensaioDoTexto(tests::leArquivo(pasta / "run.json"));
  EXPECT_TRUE(ensaio.comoEncontrada);
  EXPECT_FALSE(ensaio.comoDeixada);

  // Input that ends midway: no run written, the reason, code 1.
  tests::Processo p(GRAVEX_CLI, {"verify", "COM1", "--output", (pasta / "outra.json").string()}, ambiente, true);
  p.escreve("III\n0.005\n15\n");
  p.fechaEntrada();
  p.restoDaSaida();
  EXPECT_EQ(p.espera(), 1);
  EXPECT_EQ(p.erros(), "gravex: the run was ended before its last point\n");
  EXPECT_FALSE(std::filesystem::exists(pasta / "outra.json"));
}

TEST(GravexRelata, JsonMalformadoDaErroClaroECodigo1) {
  tests::PastaTemporaria pasta;
  tests::escreveArquivo(pasta / "ruim.json", R"({"version": 1, "site": 3})");
  const auto r = gravex({"report", (pasta / "ruim.json").string()});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_EQ(r.erros, "gravex: " + (pasta / "ruim.json").string() + " is not a verification run: site: not a text\n");
  EXPECT_FALSE(std::filesystem::exists(pasta / "ruim.pdf"));
  EXPECT_EQ(gravex({"report"}).codigo, 2);
}

}  // namespace
