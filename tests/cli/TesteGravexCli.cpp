// The gravex command as a real process: its output and exit codes, Local
// through the recording fake library or the real one on the scale emulator,
// Remote against a running gravex-service; and every program's --version.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>

#include "cli/LinhaDeComando.h"
#include "tests/support/AcessoTlsTeste.h"
#include "tests/support/Emulador.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/cli/RodaGravex.h"
#include "tests/support/Processo.h"
#include "tests/support/ServicoRodando.h"
#include "tests/support/ServidorSoapTeste.h"

namespace {

const std::string kFakes = GRAVEX_FAKES_DIR;

using tests::gravex;
using tests::kFakeCompleta;
using tests::linhas;
using tests::Resultado;


class GravexRemoto : public ::testing::Test {
 protected:
  void inicia(std::map<std::string, std::string> ambiente = {}) {
    servico = std::make_unique<tests::ServicoRodando>(pasta, std::vector<std::string>{"--library", kFakeCompleta},
                                                      std::move(ambiente));
    url = servico->url();
  }
  tests::PastaTemporaria pasta;
  std::unique_ptr<tests::ServicoRodando> servico;
  std::string url;
};

// gravex read on the recording fake, run in this process with its output
// taken for a terminal: what the terminal gets for the weight `peso`.
std::string leituraNoTerminal(const std::string& peso) {
  setenv("FAKE_GRAVEX_PESO", peso.c_str(), 1);
  std::ostringstream terminal, erros;
  const int codigo = cli::executa({"read", "--library", kFakeCompleta}, {terminal, erros, true, {}});
  unsetenv("FAKE_GRAVEX_PESO");
  EXPECT_EQ(codigo, 0) << erros.str();
  return terminal.str();
}

}  // namespace

TEST(GravexLocal, LeComAsChamadasDoTestadorEImprimeOPesoComoVeio) {
  tests::PastaTemporaria pasta;
  const auto log = pasta / "chamadas.log";
  const auto r = gravex({"read", "--library", kFakeCompleta, "--port", "COM5", "--model", "3", "--mode", "1"},
                        {{"FAKE_GRAVEX_LOG", log.string()}, {"FAKE_GRAVEX_PESO", "  7,5 kg "}});
  EXPECT_EQ(r.codigo, 0) << r.erros;
  EXPECT_EQ(r.saida, "  7,5 kg \n");
  EXPECT_EQ(r.erros, "");
  EXPECT_EQ(linhas(tests::leArquivo(log)),
            (std::vector<std::string>{"_AlteraModeloBalanca 3", "_AlteraModoOperacao 1", "_AbrePortaSerial \"COM5\"",
                                      "_Gravex", "_FechaPortaSerial"}));
}

TEST(GravexLocal, RepeticaoEmJsonUmObjetoPorLeitura) {
  tests::PastaTemporaria pasta;
  const auto log = pasta / "chamadas.log";
  const auto r = gravex({"read", "--library", kFakeCompleta, "--repeat", "3", "--interval", "0", "--json"},
                        {{"FAKE_GRAVEX_LOG", log.string()}, {"FAKE_GRAVEX_PESO", "1,5 \"kg\"\t"}});
  EXPECT_EQ(r.codigo, 0) << r.erros;
  const auto objetos = linhas(r.saida);
  ASSERT_EQ(objetos.size(), 3u);
  for (const auto& o : objetos)
    EXPECT_TRUE(std::regex_match(
        o, std::regex(
               R"(\{"seq":null,"weight":"1,5 \\"kg\\"\\t","port":"COM1","model":0,"mode":0,"url":null,)"
               R"("time":"[0-9T:.-]+Z","outcome":"weight","error":null,"value":null,"decimals":null,"unit":null,"stable":null,"state":null,"raw":null\})")))
        << o;
  // Each reading binds the library anew and hands over model and mode again.
  EXPECT_EQ(linhas(tests::leArquivo(log)).size(), 15u);
}

TEST(GravexLocal, FalhasDaoAMensagemECodigo1) {
  tests::PastaTemporaria pasta;
  struct Caso {
    std::vector<std::string> args;
    std::map<std::string, std::string> ambiente;
    std::string erro;
  };
  const std::vector<Caso> casos = {
      {{"read", "--library", kFakeCompleta, "--port", "COM2"},
       {{"FAKE_GRAVEX_ABRE", "0"}},
       "gravex: Could not open the serial port COM2\n"},
      {{"read", "--library", kFakes + "/sem_Gravex/libGravex.so"}, {}, "The function _Gravex was not found in the library"},
      {{"read", "--library", (pasta / "nenhuma.so").string()}, {}, "Could not load the library"},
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
  tests::PastaTemporaria pasta;
  const auto r = gravex({"read", "--port", "COM2"}, {{"GRAVEX_CONF", tests::mapaSimulado(pasta).string()}});
  EXPECT_EQ(r.codigo, 0) << r.erros;
  EXPECT_TRUE(std::regex_match(r.saida, std::regex(R"( *\d+\.\d{3} kg\n)"))) << r.saida;

  // The library's complaints about its port mapping reach standard error.
  tests::escreveArquivo(pasta / "ruim.conf", "COM1=sim\nlixo\n");
  const auto aviso = gravex({"read"}, {{"GRAVEX_CONF", (pasta / "ruim.conf").string()}});
  EXPECT_EQ(aviso.codigo, 0);
  EXPECT_NE(aviso.erros.find("gravex: warning: " + (pasta / "ruim.conf").string() + ":2:"), std::string::npos)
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
  EXPECT_NE(json.saida.find("{\"seq\":null,\"weight\":\"1,234 kg\",\"port\":null,\"model\":null,\"mode\":null,"
                            "\"url\":\"" + url + "\",\"time\":"),
            std::string::npos)
      << json.saida;
}

// The page's address, as watch takes it, reaches the same endpoint.
TEST_F(GravexRemoto, EnderecoDaPaginaLevaAoServico) {
  inicia();
  const std::string base = url.substr(0, url.find('/', std::string("http://").size()));
  // The service names the page once among its start-up lines.
  for (int i = 0; i < 100 && servico->processo().erros().find("live page") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto inicio = servico->processo().erros();
  EXPECT_NE(inicio.find("gravex-service: live page at " + base + "/\n"), std::string::npos) << inicio;
  for (const std::string& pagina : {base, base + "/", base + "/app.js?x=1#fim"}) {
    SCOPED_TRACE(pagina);
    auto r = gravex({"read", "--url", pagina});
    EXPECT_EQ(r.codigo, 0) << r.erros;
    EXPECT_EQ(r.saida, "1,234 kg\n");
    r = gravex({"config", "get", "--url", pagina});
    EXPECT_EQ(r.codigo, 0) << r.erros;
  }
}

TEST_F(GravexRemoto, FalhaDaBalancaRemotaChegaComoMensagem) {
  inicia({{"FAKE_GRAVEX_ABRE", "0"}});
  ASSERT_EQ(gravex({"config", "set", "--url", url, "41"}).codigo, 0);
  const auto r = gravex({"read", "--url", url});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_EQ(r.saida, "");
  EXPECT_EQ(r.erros, "gravex: Could not open the serial port COM3\n");
}

TEST(GravexSemServico, PortaMortaDaCodigo1ComAMensagemDoCliente) {
  const std::string url = "http://127.0.0.1:" + std::to_string(tests::PortaFechada()) + "/scripts/merak.exe/soap/IBalanca";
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
        {"config", "set", "-h"}, {"watch", "--url", "http://x", "--help"}}) {
    const auto r = gravex(args);
    EXPECT_EQ(r.codigo, 0);
    EXPECT_EQ(r.saida.rfind("Usage: gravex", 0), 0u) << r.saida;
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"pesa"}, {"read", "--model", "7"}, {"read", "--mode", "2"},
        {"read", "--repeat", "-1"}, {"read", "--port"}, {"read", "--url", "http://x", "--port", "COM2"},
        {"read", "extra"}, {"config"}, {"config", "get"}, {"config", "set", "--url", "http://x"},
        {"config", "set", "--url", "http://x", "--port", "COM9"}, {"config", "set", "--url", "http://x", "1", "2"},
        {"config", "set", "--url", "http://x", "2147483648"}, {"config", "set", "--url", "http://x", "4", "--mode", "1"},
        {"config", "get", "--url", "http://x", "--bogus"}, {"watch", "--url", "http://x", "--port", "COM2"},
        {"watch", "--url", "http://x", "--interval", "50"}, {"watch", "--url="}}) {
    std::string junto;
    for (const auto& a : args) junto += a + " ";
    SCOPED_TRACE(junto);
    const auto r = gravex(args);
    EXPECT_EQ(r.codigo, 2);
    EXPECT_EQ(r.saida, "");
    // One line saying what is wrong, one saying where the help is; not the
    // whole usage.
    EXPECT_TRUE(std::regex_match(r.erros, std::regex("gravex: [^\n]+\ntry 'gravex( [a-z]+)* --help'\n"))) << r.erros;
  }
}

TEST(GravexUso, UsoErradoDizOQueEOndeEstaAAjuda) {
  struct Caso {
    std::vector<std::string> args;
    std::string erros;
  };
  const std::vector<Caso> casos = {
      {{}, "gravex: no command given\ntry 'gravex --help'\n"},
      {{"pesa"}, "gravex: unknown command 'pesa'\ntry 'gravex --help'\n"},
      {{"read", "--model=7"}, "gravex: --model takes a model code 0 to 6, got '7'\ntry 'gravex read --help'\n"},
      {{"read", "--port"}, "gravex: --port needs a value\ntry 'gravex read --help'\n"},
      {{"config", "get"}, "gravex: --url is required\ntry 'gravex config get --help'\n"},
      {{"config"}, "gravex: say 'get' or 'set'\ntry 'gravex config --help'\n"},
      {{"watch", "--url", "http://x", "--mode", "1"},
       "gravex: --url watches the scale the service is configured for: leave out --port, --model, --mode and "
       "--library (see 'gravex config set')\ntry 'gravex watch --help'\n"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.erros);
    const auto r = gravex(caso.args);
    EXPECT_EQ(r.codigo, 2);
    EXPECT_EQ(r.erros, caso.erros);
  }
  // --opt=value like --opt value.
  const auto r = gravex({"config", "set", "--url=http://x", "--port=COM9"});
  EXPECT_EQ(r.erros, "gravex: --port takes COM1 to COM8, got 'COM9'\ntry 'gravex config set --help'\n");
}

TEST(Versao, CadaProgramaDizASuaVersaoSemTela) {
  const std::string bin = GRAVEX_BIN_DIR;
  // No display at all: the windows must answer before they need one.
  const std::map<std::string, std::string> semTela = {
      {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
  for (const std::string programa :
       {"gravex", "gravex-scale-emulator", "GravexMerak", "TesteGravex", "TesteGravexPorta"}) {
    SCOPED_TRACE(programa);
    tests::Processo p(bin + "/" + programa, {"--version"}, semTela);
    const std::string saida = p.restoDaSaida();
    EXPECT_EQ(p.espera(), 0) << p.erros();
    EXPECT_EQ(saida, programa + " " GRAVEX_VERSAO "\n");
  }
  for (const std::string programa : {"GravexMerak", "TesteGravex", "TesteGravexPorta"}) {
    SCOPED_TRACE(programa);
    tests::Processo p(bin + "/" + programa, {"-platform", "offscreen", "--help"}, semTela);
    const std::string saida = p.restoDaSaida();
    EXPECT_EQ(p.espera(), 0) << p.erros();
    EXPECT_NE(saida.find("--version"), std::string::npos) << saida;
  }
}

// The help tells each protocol's frames from its unit, not enq's for all.
TEST(EmuladorUso, AjudaDizOQuadroEOPedidoDeCadaProtocolo) {
  tests::Processo p(std::string(GRAVEX_BIN_DIR) + "/gravex-scale-emulator", {"--help"});
  const std::string ajuda = p.restoDaSaida();
  EXPECT_EQ(p.espera(), 0) << p.erros();
  EXPECT_EQ(ajuda.find("STX TEXT ETX"), std::string::npos) << ajuda;
  for (const std::string trecho :
       {"\n                 enq: <STX>   1.250 kg<ETX>\n                   asked with <ENQ>\n",
        "\n                 command: S S      1.250 kg<CR><LF>\n                   asked with S<CR><LF>\n",
        "\n                 lf-status: ", "\n                 continuous: <STX>",
        "\n                 frame: the layout of its options (start=, end=, field=)\n"})
    EXPECT_NE(ajuda.find(trecho), std::string::npos) << trecho << "\n" << ajuda;
  EXPECT_NE(ajuda.find("continuous: <STX>"), std::string::npos);
  const auto continuo = ajuda.find("continuous: ");
  EXPECT_NE(ajuda.find("sent unasked (--mode 1)", continuo), std::string::npos) << ajuda;
  for (const auto& l : linhas(ajuda)) EXPECT_LE(l.size(), 80u) << l;
}

TEST(EmuladorUso, UsoErradoEValorComIgual) {
  const std::string emulador = std::string(GRAVEX_BIN_DIR) + "/gravex-scale-emulator";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--bogus"}, {"--mode=2"}, {"--mode"}, {"--behaviour=loud"}, {"--load=1e3"},
        {"--load=2kg"}, {"--error-at=15"}, {"--error-at=15=x"}, {"--error-at=0.0000001=1"}}) {
    SCOPED_TRACE(args.front());
    tests::Processo p(emulador, args);
    const std::string saida = p.restoDaSaida();
    EXPECT_EQ(p.espera(), 2);
    EXPECT_EQ(saida, "");
    EXPECT_TRUE(std::regex_match(
        p.erros(), std::regex("gravex-scale-emulator: [^\\n]+\\ntry 'gravex-scale-emulator --help'\\n")))
        << p.erros();
  }
  // --opt=value is taken: the emulator starts and prints its port.
  tests::Processo p(emulador, {"--behaviour=silent", "--weight=1 kg"});
  EXPECT_EQ(p.linha().rfind("/dev/pts/", 0), 0u) << p.erros();
}

// A scale that never answers is a failure with the library's reason, not an
// empty weight.
TEST(GravexSemResposta, BalancaMudaDaCodigo1ComOMotivo) {
  tests::Emulador emulador({"--behaviour", "silent"});
  tests::PastaTemporaria pasta;
  tests::escreveArquivo(pasta / "Gravex.conf", "COM1=" + emulador.caminho() + " 9600 8N1 timeout=300\n");
  const std::map<std::string, std::string> ambiente = {{"GRAVEX_CONF", (pasta / "Gravex.conf").string()}};

  const auto r = gravex({"read"}, ambiente);
  EXPECT_EQ(r.codigo, 1);
  EXPECT_EQ(r.saida, "");
  EXPECT_EQ(r.erros, "gravex: no answer from COM1 within 300 ms\n");

  const auto json = gravex({"read", "--json", "--repeat", "2", "--interval", "0"}, ambiente);
  EXPECT_EQ(json.codigo, 1);
  const auto objetos = linhas(json.saida);
  ASSERT_EQ(objetos.size(), 2u) << json.saida;
  for (const auto& o : objetos)
    EXPECT_TRUE(std::regex_match(o, std::regex(R"(\{"seq":null,"weight":null,"port":"COM1","model":0,"mode":0,"url":null,)"
                                                R"("time":"[0-9T:.-]+Z","outcome":"empty",)"
                                                R"("error":"no answer from COM1 within 300 ms","value":null,"decimals":null,"unit":null,"stable":null,"state":"no-answer","raw":null\})")))
        << o;
}

TEST(GravexSemResposta, BibliotecaSemMotivoNomeiaAPorta) {
  // The recording fake cannot say why: the port is named all the same.
  const auto local = gravex({"read", "--library", kFakeCompleta, "--port", "COM4"}, {{"FAKE_GRAVEX_PESO", ""}});
  EXPECT_EQ(local.codigo, 1);
  EXPECT_EQ(local.saida, "");
  EXPECT_EQ(local.erros, "gravex: no answer from COM4\n");
}

TEST_F(GravexRemoto, ServicoSemPesoDaCodigo1) {
  inicia({{"FAKE_GRAVEX_PESO", ""}});
  const auto r = gravex({"read", "--url", url});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_EQ(r.saida, "");
  EXPECT_EQ(r.erros, "gravex: the service at " + url + " gave no weight\n");
}

TEST_F(GravexRemoto, JsonComOsMesmosCamposLocalERemoto) {
  inicia();
  const auto chaves = [](const std::string& linha) {
    std::vector<std::string> v;
    const std::regex chave(R"(\"([a-z]+)\":)");
    for (std::sregex_iterator i(linha.begin(), linha.end(), chave), fim; i != fim; ++i) v.push_back((*i)[1]);
    return v;
  };
  const auto remota = gravex({"read", "--url", url, "--json"});
  const auto local = gravex({"read", "--library", kFakeCompleta, "--json"});
  const auto falha = gravex({"read", "--library", kFakeCompleta, "--json"}, {{"FAKE_GRAVEX_ABRE", "0"}});
  const std::vector<std::string> campos = {"seq",   "weight",   "port", "model",  "mode",  "url", "time", "outcome",
                                           "error", "value", "decimals", "unit", "stable", "state", "raw"};
  EXPECT_EQ(chaves(remota.saida), campos) << remota.saida;
  EXPECT_EQ(chaves(local.saida), campos) << local.saida;
  // A reading that fails carries its reason in the same object.
  EXPECT_EQ(falha.codigo, 1);
  EXPECT_EQ(chaves(falha.saida), campos) << falha.saida;
  EXPECT_NE(falha.saida.find(R"("weight":null)"), std::string::npos);
  EXPECT_NE(falha.saida.find(R"("error":"Could not open the serial port COM1")"), std::string::npos)
      << falha.saida;
}

// Control characters from the scale or the network: exact bytes down a pipe,
// escaped on a terminal, in every message and as JSON escapes them.
TEST(GravexControle, EscapesNoTerminalNasMensagensENoJson) {
  const std::string peso = "\x1b[2J 1,0 kg \xc3\xa9";
  const std::map<std::string, std::string> ambiente = {{"FAKE_GRAVEX_PESO", peso}};

  const auto cano = gravex({"read", "--library", kFakeCompleta}, ambiente);
  EXPECT_EQ(cano.saida, peso + "\n");

  const auto json = gravex({"read", "--library", kFakeCompleta, "--json"}, ambiente);
  EXPECT_NE(json.saida.find(R"("weight":"\u001b[2J 1,0 kg é")"), std::string::npos) << json.saida;

  const auto falha = gravex({"read", "--library", kFakeCompleta, "--port", "COM\x1b]0;x\x07"},
                            {{"FAKE_GRAVEX_ABRE", "0"}});
  EXPECT_EQ(falha.codigo, 1);
  EXPECT_EQ(falha.erros, "gravex: Could not open the serial port COM\\x1b]0;x\\x07\n");

  // On a terminal.
  EXPECT_EQ(leituraNoTerminal(peso), "\\x1b[2J 1,0 kg é\n");
}

// C1 controls (as UTF-8, or from an 8-bit frame read as Windows-1252) and a
// right-to-left override: exact bytes down a pipe; escaped on a terminal, in
// watch's view, and as \u escapes in JSON, which keep the value.
TEST(GravexControle, C1EBidiEscapadosNoTerminalNaVistaENoJson) {
  const std::string peso = "\xe2\x80\xae 1,0 kg \xc2\x9b\x9d\xc2\x9c";
  const std::string escapado = "\\u202e 1,0 kg \\u009b\\u009d\\u009c";
  const std::map<std::string, std::string> ambiente = {{"FAKE_GRAVEX_PESO", peso}};

  EXPECT_EQ(gravex({"read", "--library", kFakeCompleta}, ambiente).saida, peso + "\n");
  EXPECT_EQ(leituraNoTerminal(peso), escapado + "\n");

  const auto json = gravex({"read", "--library", kFakeCompleta, "--json"}, ambiente);
  EXPECT_NE(json.saida.find("\"weight\":\"" + escapado + "\""), std::string::npos) << json.saida;
  EXPECT_EQ(json.saida.find("\xe2\x80\xae"), std::string::npos) << json.saida;
  EXPECT_EQ(json.saida.find("\xc2\x9b"), std::string::npos) << json.saida;

  const auto vista = gravex({"watch", "--library", kFakeCompleta, "--count", "1"}, ambiente);
  EXPECT_EQ(vista.codigo, 0) << vista.erros;
  EXPECT_EQ(vista.saida.rfind("weight \"" + escapado + "\"", 0), 0u) << vista.saida;
}

// A Windows-1252 weight reads as its characters on a terminal, not as escapes.
TEST(GravexControle, PesoEmOitoBitsNoTerminal) {
  EXPECT_EQ(leituraNoTerminal("12.3\xb0 \x80"), "12.3° €\n");
}

namespace {

// A program's complaint in each language: it fails, and its standard error
// begins with the text of that language's environment.
struct QueixaNosDoisIdiomas {
  std::string programa;
  std::vector<std::string> args;
  std::string emPortugues, emIngles;
};

void confereQueixas(const std::vector<QueixaNosDoisIdiomas>& casos, const std::map<std::string, std::string>& portugues,
                    const std::map<std::string, std::string>& ingles) {
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.programa + " " + caso.args.front());
    for (const auto& [ambiente, esperado] : {std::pair{portugues, caso.emPortugues}, std::pair{ingles, caso.emIngles}}) {
      tests::Processo p(caso.programa, caso.args, ambiente);
      p.restoDaSaida();
      EXPECT_NE(p.espera(), 0);
      EXPECT_EQ(p.erros().rfind(esperado, 0), 0u) << p.erros();
    }
  }
}

}  // namespace

// One language end to end: gravex's own words and the reason libGravex.so
// gives, in Portuguese with the pt_BR catalog, in English without it; the
// same for the other two programs' complaints. LANGUAGE with C.UTF-8 needs no
// generated pt_BR locale; the default environment of the tests is English.
TEST(Idioma, PortuguesComOCatalogoInglesSemEle) {
  tests::PastaTemporaria pasta;
  const std::string bin = GRAVEX_BIN_DIR;
  const std::string mapa = tests::mapaSimulado(pasta).string();
  const std::map<std::string, std::string> portugues = {
      {"LANGUAGE", "pt_BR"}, {"LC_ALL", "C.UTF-8"}, {"GRAVEX_CONF", mapa}};
  const std::map<std::string, std::string> ingles = {{"LANGUAGE", ""}, {"LC_ALL", "C.UTF-8"}, {"GRAVEX_CONF", mapa}};
  confereQueixas({
      {bin + "/gravex", {"read", "--port", "COM9"},
       "gravex: Não foi possível abrir a porta serial COM9: porta desconhecida \"COM9\": não mapeada em ",
       "gravex: Could not open the serial port COM9: unknown port \"COM9\": not mapped in "},
      {bin + "/gravex", {"read", "--model", "9"},
       "gravex: --model aceita um código de modelo de 0 a 6, recebeu '9'\ntente 'gravex read --help'\n",
       "gravex: --model takes a model code 0 to 6, got '9'\ntry 'gravex read --help'\n"},
      {bin + "/gravex-service", {"--timeout", "0"},
       "gravex-service: --timeout: aceita de 1 a 3600 segundos, recebeu '0'\ntente 'gravex-service --help'\n",
       "gravex-service: --timeout: takes 1 to 3600 seconds, got '0'\ntry 'gravex-service --help'\n"},
      {bin + "/gravex-scale-emulator", {"--mode", "7"},
       "gravex-scale-emulator: valor inválido para --mode: 7\ntente 'gravex-scale-emulator --help'\n",
       "gravex-scale-emulator: bad value for --mode: 7\ntry 'gravex-scale-emulator --help'\n"},
  }, portugues, ingles);
  // Help follows the language too; the design's model names inside it do not.
  tests::Processo ajuda(bin + "/gravex", {"read", "--help"}, portugues);
  const std::string texto = ajuda.restoDaSaida();
  EXPECT_EQ(ajuda.espera(), 0);
  EXPECT_EQ(texto.rfind("Uso: gravex read", 0), 0u) << texto;
  EXPECT_NE(texto.find("0 MERAK 20 ou 21, 1 MERAK 8, 2 MERAK 24 ou TDK VOX"), std::string::npos) << texto;
}

// LANG alone, as on a technician's computer: the service's and gravex's own
// lines in Portuguese with LANG=pt_BR.UTF-8, in English with LANG=C. Debian
// ships no compiled pt_BR locale, so the test makes one (LOCPATH).
TEST(Idioma, LangEscolheOIdiomaDasLinhasDoServicoEDoGravex) {
  tests::PastaTemporaria pasta;
  tests::Processo localedef("/usr/bin/localedef", {"-i", "pt_BR", "-f", "UTF-8", (pasta / "pt_BR.UTF-8").string()});
  localedef.restoDaSaida();
  ASSERT_EQ(localedef.espera(), 0) << localedef.erros();
  const std::string bin = GRAVEX_BIN_DIR;
  const std::string usuarios = (pasta / "usuarios").string();
  const auto ambiente = [&](const char* lang) {
    return std::map<std::string, std::string>{
        {"LC_ALL", ""}, {"LANGUAGE", ""}, {"LANG", lang}, {"LOCPATH", pasta.caminho().string()}};
  };
  confereQueixas({
      {"/bin/sh",
       {"-c", "printf 'um\\ndois\\n' | \"$1\" --add-user tecnico --users \"$2\"", "sh", GRAVEX_SERVICE, usuarios},
       "gravex-service: as senhas não conferem; nada foi gravado\n",
       "gravex-service: the passwords differ; nothing was written\n"},
      {bin + "/gravex", {"watch", "--count", "0"},
       "gravex: --count aceita um número de leituras, recebeu '0'\ntente 'gravex watch --help'\n",
       "gravex: --count takes a number of readings, got '0'\ntry 'gravex watch --help'\n"},
      {bin + "/gravex", {"map", "COM3"},
       "gravex: informe o dispositivo de COM3, como /dev/ttyUSB0\ntente 'gravex map --help'\n",
       "gravex: give the device for COM3, such as /dev/ttyUSB0\ntry 'gravex map --help'\n"},
  }, ambiente("pt_BR.UTF-8"), ambiente("C"));
  EXPECT_FALSE(std::filesystem::exists(usuarios));
}

namespace {

// gravex against a service over TLS with users, the test CA trusted the way
// a user would: CURL_CA_BUNDLE.
TEST(GravexTls, ConfiguracaoPorHttpsComUsuarioESenhaNuncaMostrada) {
  tests::PastaTemporaria pasta;
  tests::AcessoTlsTeste acesso(pasta);
  ASSERT_EQ(acesso.adicionaUsuario("leitor", "pw-secreta"), 0);
  tests::ServicoRodando servico(pasta, acesso.opcoes());
  const std::string url = servico.url();
  ASSERT_EQ(url.rfind("https://", 0), 0u) << url;
  const std::string comSenha = "https://leitor:pw-secreta@" + url.substr(8);
  const std::map<std::string, std::string> confia{{"CURL_CA_BUNDLE", acesso.ca().string()}};

  const auto lida = gravex({"config", "get", "--url", comSenha}, confia);
  EXPECT_EQ(lida.codigo, 0) << lida.erros;
  EXPECT_EQ(lida.saida, "0\nport=COM1 model=0 mode=0\n");
  // A reading names its URL, password hidden.
  const auto pesada = gravex({"read", "--url", comSenha, "--json"}, confia);
  EXPECT_EQ(pesada.codigo, 0) << pesada.erros;
  EXPECT_NE(pesada.saida.find("\"url\":\"https://leitor:***@127.0.0.1:"), std::string::npos) << pesada.saida;
  EXPECT_EQ(pesada.saida.find("pw-"), std::string::npos) << pesada.saida;

  struct Caso {
    const char* nome;
    std::vector<std::string> args;
    std::map<std::string, std::string> ambiente;
    const char* mensagem;
  } casos[] = {
      {"leitor altera", {"config", "set", "--url", comSenha, "3"}, confia, "(403)"},
      {"senha errada", {"config", "get", "--url", "https://leitor:pw-errada@" + url.substr(8)}, confia, "(401)"},
      {"CA desconhecida", {"config", "get", "--url", comSenha}, {{"CURL_CA_BUNDLE", "/dev/null"}}, "leitor:***@"},
  };
  for (const auto& c : casos) {
    const auto r = gravex(c.args, c.ambiente);
    EXPECT_EQ(r.codigo, 1) << c.nome;
    EXPECT_NE(r.erros.find(c.mensagem), std::string::npos) << c.nome << ": " << r.erros;
    EXPECT_NE(r.erros.find("***"), std::string::npos) << c.nome << ": " << r.erros;
    EXPECT_EQ(r.erros.find("pw-"), std::string::npos) << c.nome << ": " << r.erros;
    EXPECT_EQ(r.saida.find("pw-"), std::string::npos) << c.nome << ": " << r.saida;
  }
  EXPECT_EQ(servico.processo().erros().find("pw-"), std::string::npos) << servico.processo().erros();
}

// --user with its password from GRAVEX_PASSWORD, a private file or a prompt
// on the terminal; the URLs printed never carry the password, even when a
// '/', '?' or '#' in it keeps the URL from parsing.
TEST(GravexTls, UsuarioComSenhaForaDaLinhaDeComando) {
  tests::PastaTemporaria pasta;
  tests::AcessoTlsTeste acesso(pasta);
  ASSERT_EQ(acesso.adicionaUsuario("leitor", "pw-secreta"), 0);
  tests::ServicoRodando servico(pasta, acesso.opcoes());
  const std::string url = servico.url();
  const std::string ca = acesso.ca().string();
  const auto arquivo = pasta / "senha", solto = pasta / "senha-solta";
  tests::escreveArquivo(arquivo, "pw-secreta\n");
  ::chmod(arquivo.c_str(), 0600);
  tests::escreveArquivo(solto, "pw-secreta\n");
  ::chmod(solto.c_str(), 0644);

  struct Caso {
    const char* nome;
    std::vector<std::string> args;
    std::map<std::string, std::string> ambiente;
    int codigo;
    std::string erros;  // the start of standard error
  } casos[] = {
      {"GRAVEX_PASSWORD", {"--user", "leitor"}, {{"GRAVEX_PASSWORD", "pw-secreta"}}, 0, ""},
      {"arquivo só do dono", {"--user", "leitor", "--password-file", arquivo.string()}, {}, 0, ""},
      {"o arquivo vem antes do ambiente", {"--user", "leitor", "--password-file", arquivo.string()},
       {{"GRAVEX_PASSWORD", "pw-errada"}}, 0, ""},
      {"arquivo que outros leem", {"--user", "leitor", "--password-file", solto.string()}, {}, 1,
       "gravex: " + solto.string() + ": group or others may read this password file"},
      {"senha errada", {"--user", "leitor"}, {{"GRAVEX_PASSWORD", "pw-errada"}}, 1, "gravex: Unauthorized (401)"},
      {"--password-file sem --user", {"--password-file", arquivo.string()}, {}, 2,
       "gravex: --password-file goes with --user\n"},
  };
  for (const auto& c : casos) {
    std::vector<std::string> args{"config", "get", "--url", url};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto ambiente = c.ambiente;
    ambiente.emplace("CURL_CA_BUNDLE", ca);
    const auto r = gravex(args, ambiente);
    EXPECT_EQ(r.codigo, c.codigo) << c.nome << ": " << r.erros;
    EXPECT_EQ(r.erros.substr(0, c.erros.size()), c.erros) << c.nome;
    if (c.codigo == 0) {
      EXPECT_EQ(r.saida, "0\nport=COM1 model=0 mode=0\n") << c.nome;
    }
    EXPECT_EQ((r.saida + r.erros).find("pw-"), std::string::npos) << c.nome << ": " << r.erros;
  }

  // Without any of them, asked on the terminal (a pseudo-terminal of
  // script(1)), without echo; with no terminal at all, a message says how.
  tests::Processo prompt("/bin/sh", {"-c", "printf 'pw-secreta\\n' | script -qec \"$1 config get --url $2 --user leitor\" /dev/null",
                                     "sh", GRAVEX_CLI, url},
                         {{"CURL_CA_BUNDLE", ca}});
  const std::string tela = prompt.restoDaSaida();
  EXPECT_EQ(prompt.espera(), 0) << tela << prompt.erros();
  EXPECT_NE(tela.find("Password for leitor: "), std::string::npos) << tela;
  EXPECT_NE(tela.find("port=COM1 model=0 mode=0"), std::string::npos) << tela;
  tests::Processo semTerminal("/usr/bin/setsid", {"-w", GRAVEX_CLI, "config", "get", "--url", url, "--user", "leitor"},
                              {{"CURL_CA_BUNDLE", ca}});
  semTerminal.restoDaSaida();
  EXPECT_EQ(semTerminal.espera(), 1);
  EXPECT_EQ(semTerminal.erros(),
            "gravex: --user leitor needs a password: give it in GRAVEX_PASSWORD or in a file with --password-file "
            "FILE (there is no terminal to ask on)\n");

  // A password that keeps the URL from parsing: the whole user information
  // is hidden wherever the URL is printed.
  const std::string resto = url.substr(8);
  for (const char* senha : {"pw-se/cret", "pw-se#cret", "pw-se?cret"}) {
    const auto r = gravex({"config", "get", "--url", "https://admin:" + std::string(senha) + "@" + resto},
                          {{"CURL_CA_BUNDLE", ca}});
    EXPECT_EQ(r.codigo, 1) << senha;
    EXPECT_EQ((r.saida + r.erros).find("pw-"), std::string::npos) << senha << ": " << r.erros;
    EXPECT_EQ((r.saida + r.erros).find("cret"), std::string::npos) << senha << ": " << r.erros;
  }
}

// A name of this machine's /etc/hosts for 127.0.0.1 that the service does
// not take by itself (neither localhost nor the host name); empty if none.
std::string apelidoDoLoopback() {
  char maquina[256] = "";
  ::gethostname(maquina, sizeof maquina - 1);
  std::istringstream hosts(tests::leArquivo("/etc/hosts"));
  for (std::string linha; std::getline(hosts, linha);) {
    std::istringstream campos(linha);
    std::string ip, nome;
    if (!(campos >> ip) || ip != "127.0.0.1") continue;
    while (campos >> nome)
      if (nome != "localhost" && nome != maquina && nome.find('.') == std::string::npos) return nome;
  }
  return "";
}

// gravex reaches the service by localhost, by its IP and by a name given
// with --server-name; by a name it was not given, 421.
TEST(GravexNomes, PorLocalhostPeloIpEPorServerName) {
  const std::string apelido = apelidoDoLoopback();
  if (apelido.empty()) GTEST_SKIP() << "no other name for 127.0.0.1 in /etc/hosts";
  tests::PastaTemporaria pasta;
  tests::ServicoRodando semNome(pasta, {"--library", kFakeCompleta});
  const std::string porta = std::to_string(semNome.porta());
  const auto recusa = gravex({"config", "get", "--url", "http://" + apelido + ":" + porta + "/scripts/merak.exe/soap/IBalanca"});
  EXPECT_EQ(recusa.codigo, 1);
  EXPECT_NE(recusa.erros.find("(421)"), std::string::npos) << recusa.erros;

  tests::PastaTemporaria outra;
  tests::ServicoRodando servico(outra, {"--library", kFakeCompleta, "--server-name", apelido});
  for (const std::string host : {"localhost", "127.0.0.1", apelido.c_str()}) {
    const auto r = gravex({"config", "get", "--url",
                           "http://" + host + ":" + std::to_string(servico.porta()) + "/scripts/merak.exe/soap/IBalanca"});
    EXPECT_EQ(r.codigo, 0) << host << ": " << r.erros;
    EXPECT_EQ(r.saida, "0\nport=COM1 model=0 mode=0\n") << host;
  }
}

}  // namespace

namespace {

// A command scale that moves twice before it settles, read by the mapping's
// protocol: --stable waits for the settled weight; tare and zero where the
// protocol has them, a reason where it has not.
TEST(GravexProtocolo, EstavelTaraEZero) {
  tests::Emulador emulador({"--protocol", "command", "--state", "unstable,overload,ok"});
  tests::Emulador linha({"--protocol", "line", "--mode", "1", "--every", "30", "--weight", "2.5 kg"});
  tests::PastaTemporaria pasta;
  tests::escreveArquivo(pasta / "Gravex.conf", "COM1=" + emulador.caminho() + " timeout=1000 protocol=command\n" +
                                                   "COM2=" + linha.caminho() + " timeout=1000\n");
  const std::map<std::string, std::string> ambiente = {{"GRAVEX_CONF", (pasta / "Gravex.conf").string()}};

  auto r = gravex({"read", "--port", "COM1", "--stable"}, ambiente);
  EXPECT_EQ(r.codigo, 0) << r.erros;
  EXPECT_EQ(r.saida, "1.250 kg\n");
  r = gravex({"read", "--port", "COM1", "--json"}, ambiente);
  EXPECT_NE(r.saida.find(R"("weight":"1.250 kg instável")"), std::string::npos) << r.saida;
  // The port after the command or with --port, as read takes it; what was done said.
  for (const auto& [args, saida] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"tare", "COM1"}, "COM1: tared\n"},
           {{"tare", "--port", "COM1"}, "COM1: tared\n"},
           {{"zero", "--port=COM1"}, "COM1: zeroed\n"}}) {
    r = gravex(args, ambiente);
    EXPECT_EQ(r.codigo, 0) << r.erros;
    EXPECT_EQ(r.saida, saida);
  }
  r = gravex({"tare", "COM1", "--port", "COM2"}, ambiente);
  EXPECT_EQ(r.codigo, 2);
  EXPECT_NE(r.erros.find("give the port either after the command or with --port, not both"), std::string::npos)
      << r.erros;

  // COM2 speaks enq by its mapping: no tare there, and a line scale read as
  // enq sends no frame of it.
  r = gravex({"tare", "COM2"}, ambiente);
  EXPECT_EQ(r.codigo, 1);
  EXPECT_EQ(r.erros, "gravex: protocol enq has no tare command\n");
  r = gravex({"read", "--port", "COM2", "--mode", "1", "--stable", "--timeout", "400"}, ambiente);
  EXPECT_EQ(r.codigo, 1);
  EXPECT_NE(r.erros.find("no stable weight from COM2 within 400 ms"), std::string::npos) << r.erros;
  EXPECT_NE(r.erros.find("bytes, no frame"), std::string::npos) << r.erros;

  // The state's words in the user's language (English here) where a person
  // reads them; the JSON keeps the weight text as every program shares it.
  tests::Emulador instavel({"--protocol", "command", "--state", "unstable", "--weight", "3.420 kg"});
  tests::escreveArquivo(pasta / "instavel.conf", "COM1=" + instavel.caminho() + " timeout=1000 protocol=command\n");
  const std::map<std::string, std::string> emIngles = {{"GRAVEX_CONF", (pasta / "instavel.conf").string()},
                                                       {"LANGUAGE", ""}, {"LC_ALL", "C"}};
  r = gravex({"read"}, emIngles);
  EXPECT_EQ(r.saida, "3.420 kg unstable\n") << r.erros;
  r = gravex({"watch", "--count", "1"}, emIngles);
  EXPECT_EQ(r.saida.rfind("weight \"3.420 kg unstable\"", 0), 0u) << r.saida << r.erros;
  r = gravex({"read", "--json"}, emIngles);
  EXPECT_NE(r.saida.find(R"("weight":"3.420 kg instável")"), std::string::npos) << r.saida;

  r = gravex({"read", "--within", "0.1"}, ambiente);
  EXPECT_EQ(r.codigo, 2);
  EXPECT_NE(r.erros.find("--within, --for and --timeout go with --stable"), std::string::npos) << r.erros;
}

}  // namespace
