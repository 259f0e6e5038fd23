// The gravex command as a real process: its output and exit codes, Local
// through the recording fake library, Remote against a running gravex-service.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/PastaTemporaria.h"
#include "tests/support/Processo.h"
#include "tests/support/ServidorSoapTeste.h"

namespace {

const std::string kFakes = GRAVEX_FAKES_DIR;
const std::string kFakeCompleta = kFakes + "/completa/libGravex.so";

struct Resultado {
  int codigo;
  std::string saida, erros;
};

Resultado gravex(const std::vector<std::string>& args, const std::map<std::string, std::string>& ambiente = {}) {
  teste::Processo p(GRAVEX_CLI, args, ambiente);
  std::string saida = p.restoDaSaida();
  const int codigo = p.espera();
  return {codigo, saida, p.erros()};
}

std::vector<std::string> linhas(const std::string& texto) {
  std::vector<std::string> v;
  std::istringstream entrada(texto);
  for (std::string l; std::getline(entrada, l);) v.push_back(l);
  return v;
}


class GravexRemoto : public ::testing::Test {
 protected:
  void inicia(std::map<std::string, std::string> ambiente = {}) {
    ambiente.emplace("GRAVEX_CONF", teste::mapaSimulado(pasta).string());
    servico = std::make_unique<teste::Processo>(
        GRAVEX_SERVICE,
        std::vector<std::string>{"--listen", "127.0.0.1:0", "--state", (pasta / "estado").string(), "--library",
                                 kFakeCompleta},
        ambiente);
    url = servico->linha();
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << servico->erros();
  }
  teste::PastaTemporaria pasta;
  std::unique_ptr<teste::Processo> servico;
  std::string url;
};

}  // namespace

TEST(GravexLocal, LeComAsChamadasDoTestadorEImprimeOPesoComoVeio) {
  teste::PastaTemporaria pasta;
  const auto log = pasta / "chamadas.log";
  const auto r = gravex({"read", "--library", kFakeCompleta, "--port", "COM5", "--model", "3", "--mode", "1"},
                        {{"FAKE_GRAVEX_LOG", log.string()}, {"FAKE_GRAVEX_PESO", "  7,5 kg "}});
  EXPECT_EQ(r.codigo, 0) << r.erros;
  EXPECT_EQ(r.saida, "  7,5 kg \n");
  EXPECT_EQ(r.erros, "");
  EXPECT_EQ(linhas(teste::leArquivo(log)),
            (std::vector<std::string>{"_AlteraModeloBalanca 3", "_AlteraModoOperacao 1", "_AbrePortaSerial \"COM5\"",
                                      "_Gravex", "_FechaPortaSerial"}));
}

TEST(GravexLocal, RepeticaoEmJsonUmObjetoPorLeitura) {
  teste::PastaTemporaria pasta;
  const auto log = pasta / "chamadas.log";
  const auto r = gravex({"read", "--library", kFakeCompleta, "--repeat", "3", "--interval", "0", "--json"},
                        {{"FAKE_GRAVEX_LOG", log.string()}, {"FAKE_GRAVEX_PESO", "1,5 \"kg\"\t"}});
  EXPECT_EQ(r.codigo, 0) << r.erros;
  const auto objetos = linhas(r.saida);
  ASSERT_EQ(objetos.size(), 3u);
  for (const auto& o : objetos)
    EXPECT_TRUE(std::regex_match(
        o, std::regex(R"(\{"weight":"1,5 \\"kg\\"\\u0009","port":"COM1","model":0,"mode":0,"time":"[0-9T:.-]+Z"\})")))
        << o;
  // Each reading binds the library anew and hands over model and mode again.
  EXPECT_EQ(linhas(teste::leArquivo(log)).size(), 15u);
}

TEST(GravexLocal, FalhasDaoAMensagemECodigo1) {
  teste::PastaTemporaria pasta;
  struct Caso {
    std::vector<std::string> args;
    std::map<std::string, std::string> ambiente;
    std::string erro;
  };
  const std::vector<Caso> casos = {
      {{"read", "--library", kFakeCompleta, "--port", "COM2"},
       {{"FAKE_GRAVEX_ABRE", "0"}},
       "gravex: Não foi possível abrir a porta serial COM2\n"},
      {{"read", "--library", kFakes + "/sem_Gravex/libGravex.so"}, {}, "A função _Gravex não foi encontrada"},
      {{"read", "--library", (pasta / "nenhuma.so").string()}, {}, "Não foi possível carregar a biblioteca"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.erro);
    const auto r = gravex(caso.args, caso.ambiente);
    EXPECT_EQ(r.codigo, 1);
    EXPECT_EQ(r.saida, "");
    EXPECT_NE(r.erros.find(caso.erro), std::string::npos) << r.erros;
  }
}

TEST(GravexLocal, BibliotecaDeVerdadeAoLadoDoPrograma) {
  teste::PastaTemporaria pasta;
  const auto r = gravex({"read", "--port", "COM2"}, {{"GRAVEX_CONF", teste::mapaSimulado(pasta).string()}});
  EXPECT_EQ(r.codigo, 0) << r.erros;
  EXPECT_TRUE(std::regex_match(r.saida, std::regex(R"( *\d+\.\d{3} kg\n)"))) << r.saida;

  // The library's complaints about its port mapping reach standard error.
  teste::escreveArquivo(pasta / "ruim.conf", "COM1=sim\nlixo\n");
  const auto aviso = gravex({"read"}, {{"GRAVEX_CONF", (pasta / "ruim.conf").string()}});
  EXPECT_EQ(aviso.codigo, 0);
  EXPECT_NE(aviso.erros.find("gravex: aviso: " + (pasta / "ruim.conf").string() + ":2:"), std::string::npos)
      << aviso.erros;
}

TEST_F(GravexRemoto, ConfiguracaoELeituraPeloServico) {
  inicia();
  struct Passo {
    std::vector<std::string> args;
    std::string saida;
  };
  const std::vector<Passo> passos = {
      {{"config", "get", "--url", url}, "0\nport=COM1 model=0 mode=0\n"},
      {{"config", "set", "--url", url, "41"}, "41\nport=COM3 model=4 mode=1\n"},
      {{"config", "get", "--url", url}, "41\nport=COM3 model=4 mode=1\n"},
      {{"config", "get", "--url", url, "--json"}, "{\"word\":41,\"port\":\"COM3\",\"model\":4,\"mode\":1}\n"},
      // Fields left out keep the service's values.
      {{"config", "set", "--url", url, "--model", "6"}, "45\nport=COM3 model=6 mode=1\n"},
      {{"config", "set", "--url", url, "--port", "COM8", "--model", "6", "--mode", "1"},
       "125\nport=COM8 model=6 mode=1\n"},
      {{"config", "set", "--url", url, "-16"}, "-16\nport=COM0 model=0 mode=0\n"},
      {{"config", "set", "--url", url, "41"}, "41\nport=COM3 model=4 mode=1\n"},
      {{"read", "--url", url}, "1,234 kg\n"},
  };
  for (const auto& passo : passos) {
    SCOPED_TRACE(passo.args[0] + " " + passo.args[1]);
    const auto r = gravex(passo.args);
    EXPECT_EQ(r.codigo, 0) << r.erros;
    EXPECT_EQ(r.saida, passo.saida);
  }
  const auto json = gravex({"read", "--url", url, "--json", "--repeat", "2", "--interval", "0"});
  EXPECT_EQ(json.codigo, 0);
  EXPECT_EQ(linhas(json.saida).size(), 2u);
  EXPECT_NE(json.saida.find("{\"weight\":\"1,234 kg\",\"url\":\"" + url + "\",\"time\":"), std::string::npos);
}

TEST_F(GravexRemoto, FalhaDaBalancaRemotaChegaComoMensagem) {
  inicia({{"FAKE_GRAVEX_ABRE", "0"}});
  ASSERT_EQ(gravex({"config", "set", "--url", url, "41"}).codigo, 0);
  const auto r = gravex({"read", "--url", url});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_EQ(r.saida, "");
  EXPECT_EQ(r.erros, "gravex: Não foi possível abrir a porta serial COM3\n");
}

TEST(GravexSemServico, PortaMortaDaCodigo1ComAMensagemDoCliente) {
  const std::string url = "http://127.0.0.1:" + std::to_string(teste::PortaFechada()) + "/scripts/merak.exe/soap/IBalanca";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"read", "--url", url},
                                               {"config", "get", "--url", url},
                                               {"config", "set", "--url", url, "3"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const auto r = gravex(args);
    EXPECT_EQ(r.codigo, 1);
    EXPECT_EQ(r.saida, "");
    EXPECT_EQ(r.erros.rfind("gravex: ", 0), 0u);
    EXPECT_NE(r.erros.find("URL:" + url), std::string::npos) << r.erros;
  }
}

TEST(GravexUso, AjudaEmCadaComandoEUsoErradoDaCodigo2) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"read", "--help"}, {"config", "--help"}, {"config", "get", "--help"},
        {"config", "set", "-h"}}) {
    const auto r = gravex(args);
    EXPECT_EQ(r.codigo, 0);
    EXPECT_EQ(r.saida.rfind("Usage: gravex", 0), 0u) << r.saida;
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"weigh"}, {"read", "--model", "7"}, {"read", "--mode", "2"},
        {"read", "--repeat", "-1"}, {"read", "--port"}, {"read", "--url", "http://x", "--port", "COM2"},
        {"read", "extra"}, {"config"}, {"config", "get"}, {"config", "set", "--url", "http://x"},
        {"config", "set", "--url", "http://x", "--port", "COM9"}, {"config", "set", "--url", "http://x", "1", "2"},
        {"config", "set", "--url", "http://x", "2147483648"}, {"config", "set", "--url", "http://x", "4", "--mode", "1"},
        {"config", "get", "--url", "http://x", "--bogus"}}) {
    std::string junto;
    for (const auto& a : args) junto += a + " ";
    SCOPED_TRACE(junto);
    const auto r = gravex(args);
    EXPECT_EQ(r.codigo, 2);
    EXPECT_EQ(r.saida, "");
    EXPECT_NE(r.erros.find("Usage: gravex"), std::string::npos);
  }
}
