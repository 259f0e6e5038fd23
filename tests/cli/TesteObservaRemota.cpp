// gravex watch --url against a real gravex-service on a loopback port, its
// simulated scale read every 50 ms for its watchers: the readings as they
// come, a failing reading, the service gone and back on the same port, users
// and a server that is not the service.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>

#include "cli/LinhaDeComando.h"
#include "tests/cli/RodaGravex.h"
#include "tests/support/AcessoTlsTeste.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/support/Processo.h"
#include "tests/support/ServidorSoapTeste.h"

namespace {

using tests::gravex;
using tests::linhas;

// gravex-service with libGravex.so beside it on the simulated scale.
class Servico {
 public:
  Servico(const tests::PastaTemporaria& pasta, const std::string& escuta = "127.0.0.1:0",
          std::vector<std::string> mais = {}) {
    std::vector<std::string> args = {"--listen", escuta, "--state", (pasta / "estado").string(), "--interval", "50"};
    args.insert(args.end(), mais.begin(), mais.end());
    processo = std::make_unique<tests::Processo>(GRAVEX_SERVICE, args,
                                                 std::map<std::string, std::string>{
                                                     {"GRAVEX_CONF", tests::mapaSimulado(pasta).string()}});
    url = processo->linha();
    std::smatch m;
    if (!std::regex_match(url, m, std::regex(R"(https?://127\.0\.0\.1:(\d+)/scripts/merak\.exe/soap/IBalanca)")))
      throw std::runtime_error("no URL on the first line: '" + url + "'\n" + processo->erros());
    porta = std::stoi(m[1]);
  }
  std::unique_ptr<tests::Processo> processo;
  std::string url;
  int porta = 0;
};

// A line of the view: the weight or the reason, the bad count, the service's
// reading number (none for a failed connection).
struct Linha {
  bool peso = false;
  std::string texto;
  int ruins = -1;
  long n = -1;
};

std::optional<Linha> linhaDaVista(const std::string& l) {
  static const std::regex forma(
      R"x((?:weight "(.*)"|no weight \((.*)\))  since last frame (?:-|\d+\.\d\d s)  \d+\.\d frames/s  bad (\d+)(?:  #(\d+))?)x");
  std::smatch m;
  if (!std::regex_match(l, m, forma)) return std::nullopt;
  return Linha{m[1].matched, m[1].matched ? m[1].str() : m[2].str(), std::stoi(m[3]),
               m[4].matched ? std::stol(m[4]) : -1};
}

const std::regex kPesoSimulado(R"( *\d+\.\d{3} kg)");

TEST(ObservaRemota, LeiturasDoServicoComPesoSimuladoENumeroCrescente) {
  tests::PastaTemporaria pasta;
  Servico servico(pasta);
  const auto r = gravex({"watch", "--url", servico.url, "--count", "5"});
  EXPECT_EQ(r.codigo, 0) << r.erros;
  const auto l = linhas(r.saida);
  ASSERT_EQ(l.size(), 6u) << r.saida;
  long anterior = 0;
  for (int i = 0; i < 5; ++i) {
    const auto v = linhaDaVista(l[i]);
    ASSERT_TRUE(v) << l[i];
    EXPECT_TRUE(v->peso && std::regex_match(v->texto, kPesoSimulado)) << l[i];
    EXPECT_EQ(v->ruins, 0);
    EXPECT_GT(v->n, anterior) << l[i];
    anterior = v->n;
  }
  EXPECT_EQ(l[5], "stopped after 5 readings: 5 frames, 0 bad");

  // The service's root, with or without its slash, leads to the same stream.
  const std::string raiz = "http://127.0.0.1:" + std::to_string(servico.porta);
  for (const std::string& url : {raiz, raiz + "/"}) {
    const auto uma = gravex({"watch", "--url=" + url, "--count", "1"});
    EXPECT_EQ(uma.codigo, 0) << uma.erros;
    const auto v = linhaDaVista(linhas(uma.saida).at(0));
    EXPECT_TRUE(v && v->peso) << uma.saida;
  }
}

TEST(ObservaRemota, LeituraQueFalhaNoServicoEUmaLeituraRuim) {
  tests::PastaTemporaria pasta;
  Servico servico(pasta);
  // Port index 8, "COM9": a port the mapping does not have.
  ASSERT_EQ(gravex({"config", "set", "--url", servico.url, "128"}).codigo, 0);
  const auto r = gravex({"watch", "--url", servico.url, "--count", "2"});
  // Every reading failed: the run says so in its exit code.
  EXPECT_EQ(r.codigo, 1) << r.erros;
  const auto l = linhas(r.saida);
  ASSERT_EQ(l.size(), 3u) << r.saida;
  for (int i = 0; i < 2; ++i) {
    const auto v = linhaDaVista(l[i]);
    ASSERT_TRUE(v) << l[i];
    EXPECT_FALSE(v->peso);
    EXPECT_NE(v->texto.find("COM9"), std::string::npos) << l[i];
    EXPECT_EQ(v->ruins, i + 1);
    EXPECT_GT(v->n, 0);
  }
  EXPECT_EQ(l[2], "stopped after 2 readings: 0 frames, 2 bad");
}

TEST(ObservaRemota, ServicoReiniciadoNaMesmaPortaAVistaContinua) {
  tests::PastaTemporaria pasta;
  auto servico = std::make_unique<Servico>(pasta);
  const int porta = servico->porta;
  tests::Processo watch(GRAVEX_CLI, {"watch", "--url", servico->url});
  auto proxima = [&] {
    const std::string l = watch.linha(std::chrono::seconds(30));
    const auto v = linhaDaVista(l);
    if (!v) ADD_FAILURE() << "'" << l << "' " << watch.erros();
    return v.value_or(Linha{});
  };
  EXPECT_TRUE(proxima().peso);

  // Gone: the stream ends, and each attempt while it is away is a bad reading.
  EXPECT_EQ(servico->processo->termina(SIGTERM), 0);
  servico.reset();
  Linha v;
  for (int i = 0; i < 20 && (v = proxima()).peso;) ++i;
  EXPECT_FALSE(v.peso);
  EXPECT_EQ(v.n, -1);  // the connection's failure, not the service's
  EXPECT_GE(v.ruins, 1);

  servico = std::make_unique<Servico>(pasta, "127.0.0.1:" + std::to_string(porta));
  for (int i = 0; i < 20 && !(v = proxima()).peso;) ++i;
  EXPECT_TRUE(v.peso) << v.texto;
  EXPECT_TRUE(std::regex_match(v.texto, kPesoSimulado)) << v.texto;
  EXPECT_GE(v.ruins, 1);

  // Away again, and stopped while it waits to try again.
  EXPECT_EQ(servico->processo->termina(SIGTERM), 0);
  for (int i = 0; i < 20 && (v = proxima()).peso;) ++i;
  EXPECT_EQ(watch.termina(SIGTERM), 0) << watch.erros();
  const auto resto = linhas(watch.restoDaSaida());
  ASSERT_FALSE(resto.empty());
  EXPECT_TRUE(std::regex_match(resto.back(), std::regex(R"(stopped after \d+ readings?: \d+ frames?, \d+ bad)")))
      << resto.back();
  EXPECT_EQ(watch.erros(), "");
}

// A service that stops answering without closing (SIGSTOP): its heartbeat
// stops too, and within three of its intervals (never under a second) the
// view says the connection is lost, rather than nothing for two minutes.
TEST(ObservaRemota, ServicoQueParaDeResponderEConexaoPerdidaEmSegundos) {
  tests::PastaTemporaria pasta;
  Servico servico(pasta);
  tests::Processo watch(GRAVEX_CLI, {"watch", "--url", servico.url});
  const auto primeira = linhaDaVista(watch.linha(std::chrono::seconds(30)));
  ASSERT_TRUE(primeira && primeira->peso) << watch.erros();
  ASSERT_EQ(kill(servico.processo->pid(), SIGSTOP), 0);
  const auto parou = std::chrono::steady_clock::now();
  std::optional<Linha> v;
  std::string texto;
  // Readings already on their way may come first.
  for (int i = 0; i < 50; ++i) {
    texto = watch.linha(std::chrono::seconds(5));
    v = linhaDaVista(texto);
    if (!v || !v->peso) break;
  }
  const auto demora = std::chrono::steady_clock::now() - parou;
  kill(servico.processo->pid(), SIGCONT);
  ASSERT_TRUE(v) << "'" << texto << "' " << watch.erros();
  EXPECT_FALSE(v->peso);
  EXPECT_NE(v->texto.find("Connection lost"), std::string::npos) << v->texto;
  EXPECT_LT(demora, std::chrono::seconds(4));
  EXPECT_EQ(watch.termina(SIGTERM), 0) << watch.erros();
}

// Over https, the test's authority trusted the way a user would
// (CURL_CA_BUNDLE), with a read user given by --user and GRAVEX_PASSWORD.
TEST(ObservaRemota, UsuarioEntraRecusasSaemCom1SemMostrarASenha) {
  tests::PastaTemporaria pasta;
  tests::AcessoTlsTeste acesso(pasta);
  ASSERT_EQ(acesso.adicionaUsuario("leitor", "pw-secreta"), 0);
  Servico servico(pasta, "127.0.0.1:0", acesso.opcoes());
  const std::string resto = servico.url.substr(8);  // after "https://"
  auto com = [&](const std::string& senha) {
    return std::map<std::string, std::string>{{"CURL_CA_BUNDLE", acesso.ca().string()}, {"GRAVEX_PASSWORD", senha}};
  };

  const auto r = gravex({"watch", "--url", servico.url, "--user", "leitor", "--count", "2"}, com("pw-secreta"));
  EXPECT_EQ(r.codigo, 0) << r.erros;
  EXPECT_EQ(r.erros, "");
  const auto l = linhas(r.saida);
  ASSERT_EQ(l.size(), 3u) << r.saida;
  EXPECT_TRUE(linhaDaVista(l[0]).value_or(Linha{}).peso) << l[0];

  const std::string eventos = "https://leitor:***@127.0.0.1:" + std::to_string(servico.porta) + "/events";
  struct Caso {
    std::vector<std::string> args;
    std::string erros;
  } casos[] = {
      {{"--user", "leitor"}, "gravex: the service at " + eventos + " did not accept the user and password (401)\n"},
      {{}, "gravex: the service at https://127.0.0.1:" + std::to_string(servico.porta) +
               "/events asks for a user and password: give the user with --user NAME (401)\n"},
  };
  for (const auto& c : casos) {
    std::vector<std::string> args{"watch", "--url", servico.url, "--count", "3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto recusa = gravex(args, com("pw-errada"));
    EXPECT_EQ(recusa.codigo, 1);
    EXPECT_EQ(recusa.erros, c.erros);
    EXPECT_EQ(recusa.saida.find("pw-"), std::string::npos) << recusa.saida;
  }
  // An authority we do not trust: each attempt fails (and would again while
  // the view goes on), the password hidden.
  const auto desconfia =
      gravex({"watch", "--url", servico.url, "--user", "leitor", "--count", "1"}, {{"GRAVEX_PASSWORD", "pw-secreta"}});
  EXPECT_EQ(desconfia.codigo, 1) << desconfia.erros;  // not one reading came
  EXPECT_EQ(linhas(desconfia.saida).at(0).rfind("no weight (SSL certificate problem", 0), 0u) << desconfia.saida;
  EXPECT_EQ(desconfia.saida.find("pw-"), std::string::npos) << desconfia.saida;
  EXPECT_EQ(servico.processo->erros().find("pw-"), std::string::npos);

  // An HTTP server that is not gravex-service: no stream to wait for.
  tests::ServidorSoapTeste outro;
  const std::string onde = "gravex: the service at http://leitor:***@" + outro.Url().substr(7, outro.Url().find('/', 7) - 7);
  for (const auto& [resposta, erros] : std::vector<std::pair<tests::Resposta, std::string>>{
           {{.status = 404, .corpo = "Not Found", .tipo = "text/plain"},
            onde + "/events has no live readings (404): is it gravex-service?\n"},
           {{.status = 200, .corpo = "<html/>", .tipo = "text/html"},
            onde + "/events did not answer with an event stream: is it gravex-service?\n"}}) {
    outro.Roteiro("", resposta);
    const auto recusa = gravex({"watch", "--url", outro.Url(), "--user", "leitor", "--count", "3"},
                               {{"GRAVEX_PASSWORD", "pw-secreta"}});
    EXPECT_EQ(recusa.codigo, 1);
    EXPECT_EQ(recusa.erros, erros);
  }
}

// A password left in the URL still works, but another user of the machine
// finds only stars in the process's arguments, and a warning says how to
// avoid it.
TEST(ObservaRemota, SenhaNaUrlSaiDosArgumentosDoProcesso) {
  tests::PastaTemporaria pasta;
  tests::AcessoTlsTeste acesso(pasta);
  ASSERT_EQ(acesso.adicionaUsuario("leitor", "pw-secreta"), 0);
  Servico servico(pasta, "127.0.0.1:0", acesso.opcoes());
  const std::string comSenha = "https://leitor:pw-secreta@" + servico.url.substr(8);
  tests::Processo watch(GRAVEX_CLI, {"watch", "--url", comSenha}, {{"CURL_CA_BUNDLE", acesso.ca().string()}});
  // The first reading came: the password went through.
  const auto primeira = linhaDaVista(watch.linha());
  ASSERT_TRUE(primeira && primeira->peso) << watch.erros();
  std::string argumentos = tests::leArquivo("/proc/" + std::to_string(watch.pid()) + "/cmdline");
  std::replace(argumentos.begin(), argumentos.end(), '\0', ' ');
  EXPECT_EQ(argumentos.find("pw-secreta"), std::string::npos) << argumentos;
  EXPECT_NE(argumentos.find("https://leitor:**********@127.0.0.1:"), std::string::npos) << argumentos;
  watch.termina(SIGINT);
  EXPECT_NE(watch.erros().find("gravex: warning: a password in a URL on the command line can be read by every "
                               "user of this computer"),
            std::string::npos)
      << watch.erros();
  EXPECT_NE(watch.erros().find("--user NAME"), std::string::npos);
  EXPECT_EQ(watch.erros().find("pw-"), std::string::npos);
}

// On a terminal the line is redrawn in place with the cursor hidden, and the
// cursor comes back at the end.
TEST(ObservaRemota, NoTerminalUmaLinhaRedesenhada) {
  tests::PastaTemporaria pasta;
  Servico servico(pasta);
  std::ostringstream terminal, erros;
  EXPECT_EQ(cli::executa({"watch", "--url", servico.url, "--count", "2"}, {terminal, erros, true, {}}), 0)
      << erros.str();
  EXPECT_TRUE(std::regex_match(terminal.str(),
                               std::regex("\x1b\\[\\?25l(\r\x1b\\[Kweight \"[^\n]+){2}\x1b\\[\\?25h\n"
                                          "stopped after 2 readings: 2 frames, 0 bad\n")))
      << terminal.str();
}

}  // namespace
