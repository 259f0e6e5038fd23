// A port gravex-service reads, seen from beside it: gravex names the
// service as the port's holder, watches the port's frames through the
// service (gravex monitor --url), and the service's log says once when a
// scale is lost and once when it is back. Real processes: the service on a
// loopback port, the emulator on pseudo-terminals, gravex.
#include <gtest/gtest.h>

#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "server/DiarioDasBalancas.h"
#include "tests/support/Emulador.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/support/ServicoRodando.h"

namespace {

using namespace std::chrono_literals;

struct Rodada {
  int codigo;
  std::string saida, erros;
};

Rodada gravex(const std::vector<std::string>& args, const std::map<std::string, std::string>& ambiente) {
  tests::Processo p(GRAVEX_PROGRAMA, args, ambiente);
  std::string saida = p.restoDaSaida();
  const int codigo = p.espera();
  return {codigo, saida, p.erros()};
}

// How many lines of `texto` contain `trecho`.
long quantas(const std::string& texto, const std::string& trecho) {
  long n = 0;
  for (auto p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) ++n;
  return n;
}

// Waits (up to 20 s) until the service's standard error holds `trecho`.
bool esperaNoLog(tests::ServicoRodando& servico, const std::string& trecho) {
  for (int i = 0; i < 400; ++i) {
    if (servico.processo().erros().find(trecho) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// A user of role `papel` in the users file `arquivo`, as an administrator
// adds one.
void adicionaUsuario(const std::filesystem::path& arquivo, const std::string& nome, const std::string& senha,
                     const std::string& papel) {
  tests::Processo p("/bin/sh",
                    {"-c", "printf '%s\\n%s\\n' \"$1\" \"$1\" | \"$2\" --add-user \"$3\" --role \"$4\" --users \"$5\"",
                     "sh", senha, GRAVEX_SERVICE, nome, papel, arquivo.string()});
  ASSERT_EQ(p.espera(), 0) << p.erros();
}

// COM2 on the emulator, answering 400 ms late so that the service, reading
// it every 50 ms, holds the port most of the time; a user who may read.
class PortaDoServico : public ::testing::Test {
 protected:
  PortaDoServico() {
    tests::escreveArquivo(mapa_, "COM2=" + emulador_.caminho() + " 9600 8N1 timeout=1000\n");
    adicionaUsuario(usuarios_, "leitor", "senha-do-leitor", "read");
    tests::escreveArquivo(senha_, "senha-do-leitor\n");
    std::filesystem::permissions(senha_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    servico_.emplace(pasta_,
                     std::vector<std::string>{"--scales", "COM2", "--interval", "50", "--users", usuarios_.string()},
                     std::map<std::string, std::string>{{"GRAVEX_CONF", mapa_.string()}});
  }

  std::map<std::string, std::string> ambiente() const { return {{"GRAVEX_CONF", mapa_.string()}}; }

  tests::PastaTemporaria pasta_;
  const std::filesystem::path mapa_ = pasta_ / "Gravex.conf", usuarios_ = pasta_ / "usuarios",
                              senha_ = pasta_ / "senha";
  tests::Emulador emulador_{{"--weight", "  12,345 kg", "--behaviour", "slow", "--delay", "400"}};
  std::optional<tests::ServicoRodando> servico_;
};

TEST_F(PortaDoServico, OcupadaNomeiaOServicoESeuPid) {
  ASSERT_TRUE(esperaNoLog(*servico_, "COM2 (" + emulador_.caminho() + "): connected")) << servico_->processo().erros();
  const std::string detentor = "gravex-service (pid " + std::to_string(servico_->processo().pid()) + ")";
  // Each command opens the port itself: monitor and a one-off reading. The
  // service lets go of the port a moment between readings, so a few tries.
  for (const std::vector<std::string>& comando :
       {std::vector<std::string>{"monitor", "COM2"}, {"read", "--port", "COM2"}}) {
    std::string visto;
    for (int tentativa = 0; tentativa < 20 && visto.find(detentor) == std::string::npos; ++tentativa) {
      tests::Processo p(GRAVEX_PROGRAMA, comando, ambiente());
      // monitor runs on once it opened the port: not this time.
      for (int i = 0; i < 40 && p.erros().find("busy") == std::string::npos; ++i) std::this_thread::sleep_for(25ms);
      p.termina(SIGINT);
      visto = p.erros();
    }
    EXPECT_NE(visto.find("device busy: " + emulador_.caminho() + " is open in " + detentor), std::string::npos)
        << comando[0] << ": " << visto;
  }
}

TEST_F(PortaDoServico, MonitorPeloServicoMostraOsQuadrosAQuemPodeLer) {
  tests::Processo monitor(GRAVEX_PROGRAMA,
                          {"monitor", "--url", servico_->url(), "--port", "com2", "--user", "leitor",
                           "--password-file", senha_.string()},
                          ambiente());
  // The frame's bytes in hex and as text, then the frame as the protocol read it.
  bool vistos = false, quadro = false;
  for (int i = 0; i < 40 && !(vistos && quadro); ++i) {
    const std::string l = monitor.linha(10s);
    if (l.empty()) break;
    vistos = vistos || (l.find("02 20 20 31 32 2c 33 34 35 20 6b 67 03") != std::string::npos &&
                        l.find(".  12,345 kg.") != std::string::npos);
    quadro = quadro || l.find("== frame:   12,345 kg [ok]") != std::string::npos;
  }
  EXPECT_TRUE(vistos) << monitor.erros();
  EXPECT_TRUE(quadro) << monitor.erros();
  EXPECT_EQ(monitor.termina(SIGINT), 0) << monitor.erros();

  // Refused as every route refuses: no credentials, a port the service
  // does not read.
  const auto anonimo = gravex({"monitor", "--url", servico_->url(), "--port", "COM2"}, ambiente());
  EXPECT_EQ(anonimo.codigo, 1);
  EXPECT_NE(anonimo.erros.find("asks for a user and password"), std::string::npos) << anonimo.erros;
  const auto outra = gravex({"monitor", "--url", servico_->url(), "--port", "COM7", "--user", "leitor",
                             "--password-file", senha_.string()},
                            ambiente());
  EXPECT_EQ(outra.codigo, 1);
  EXPECT_NE(outra.erros.find("does not read COM7 (404)"), std::string::npos) << outra.erros;
  const auto semPorta = gravex({"monitor", "--url", servico_->url()}, ambiente());
  EXPECT_EQ(semPorta.codigo, 2);
  EXPECT_NE(semPorta.erros.find("--port COMn"), std::string::npos) << semPorta.erros;

  // A watcher that does not ask for frames gets the readings as before.
  httplib::Client http("127.0.0.1", servico_->porta());
  http.set_basic_auth("leitor", "senha-do-leitor");
  std::string corpo;
  http.Get("/events?port=COM2", [&](const char* dados, size_t n) {
    corpo.append(dados, n);
    return corpo.find("12,345 kg\"") == std::string::npos;
  });
  EXPECT_NE(corpo.find("\"weight\":\"  12,345 kg\""), std::string::npos) << corpo;
  EXPECT_EQ(corpo.find("event: frame"), std::string::npos) << corpo;
}

// The log of the scales: COM2 lost once when its emulator ends, back once
// when another takes its place; COM3, at a rate its scale does not send
// at, garbled once.
TEST(DiarioDoServico, UmaLinhaPorMudancaDeEstado) {
  tests::PastaTemporaria pasta;
  const auto mapa = pasta / "Gravex.conf", ligacao = pasta / "balanca";
  auto primeiro = std::make_unique<tests::Emulador>(std::vector<std::string>{"--weight", "  1,000 kg"});
  tests::Emulador rapido({"--weight", "  2,000 kg", "--baud", "9600"});
  std::filesystem::create_symlink(primeiro->caminho(), ligacao);
  tests::escreveArquivo(mapa, "COM2=" + ligacao.string() + " 9600 8N1 timeout=300\nCOM3=" + rapido.caminho() +
                                  " 2400 8N1 timeout=300\n");
  tests::ServicoRodando servico(pasta, {"--scales", "COM2,COM3", "--interval", "50"}, {{"GRAVEX_CONF", mapa.string()}});
  const std::string com2 = "gravex-service: COM2 (" + ligacao.string() + "): ";
  ASSERT_TRUE(esperaNoLog(servico, com2 + "connected")) << servico.processo().erros();
  EXPECT_TRUE(esperaNoLog(servico, "gravex-service: COM3 (" + rapido.caminho() + "): garbled: ")) << servico.processo().erros();

  primeiro->encerra();
  ASSERT_TRUE(esperaNoLog(servico, com2 + "lost: ")) << servico.processo().erros();
  std::this_thread::sleep_for(500ms);  // readings of a port still gone: no new line
  tests::Emulador segundo({"--weight", "  1,000 kg"});
  const auto nova = pasta / "nova";
  std::filesystem::create_symlink(segundo.caminho(), nova);
  std::filesystem::rename(nova, ligacao);
  ASSERT_TRUE(esperaNoLog(servico, com2 + "back")) << servico.processo().erros();
  std::this_thread::sleep_for(300ms);
  const std::string log = servico.processo().erros();
  EXPECT_EQ(quantas(log, com2), 3) << log;
  EXPECT_EQ(quantas(log, com2 + "lost: "), 1) << log;
  // Each line has its time first, as the access log's.
  EXPECT_TRUE(std::regex_search(log, std::regex(R"((^|\n)\d{4}-\d\d-\d\dT\S+Z gravex-service: COM2 \()")))
      << log;
}

// The line for each change, and none while nothing changes.
TEST(DiarioDoServico, LinhaDeCadaMudanca) {
  using server::EstadoDoCaminho;
  server::LeituraTomada l;
  l.motivo = "why";
  struct Caso {
    std::optional<EstadoDoCaminho> antes;
    EstadoDoCaminho agora;
    std::optional<std::string> linha;
  };
  const Caso casos[] = {
      {std::nullopt, EstadoDoCaminho::Conectada, "COM1 (/dev/x): connected"},
      {std::nullopt, EstadoDoCaminho::Perdida, "COM1 (/dev/x): lost: why"},
      {EstadoDoCaminho::Conectada, EstadoDoCaminho::Ilegivel, "COM1 (/dev/x): garbled: why"},
      {EstadoDoCaminho::Ilegivel, EstadoDoCaminho::Conectada, "COM1 (/dev/x): back"},
      {EstadoDoCaminho::Perdida, EstadoDoCaminho::Conectada, "COM1 (/dev/x): back"},
      {EstadoDoCaminho::Perdida, EstadoDoCaminho::Perdida, std::nullopt},
      {EstadoDoCaminho::Conectada, EstadoDoCaminho::Conectada, std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(server::linhaDaMudanca(c.antes, c.agora, "COM1 (/dev/x)", l), c.linha);

  // What a reading says of its path.
  server::LeituraTomada fechada;
  fechada.resultado = server::ResultadoLeitura::PortaFechada;
  EXPECT_EQ(server::estadoDoCaminho(fechada), EstadoDoCaminho::Perdida);
  server::LeituraTomada tipada;
  tipada.resultado = server::ResultadoLeitura::Vazio;
  tipada.tipada = GravexLeituraTipada{};
  for (const auto& [estado, caminho] : {std::pair{GRAVEX_ESTADO_ILEGIVEL, EstadoDoCaminho::Ilegivel},
                                        {GRAVEX_ESTADO_SEM_RESPOSTA, EstadoDoCaminho::Perdida},
                                        {GRAVEX_ESTADO_DESCONECTADA, EstadoDoCaminho::Perdida},
                                        {GRAVEX_ESTADO_SOBRECARGA, EstadoDoCaminho::Conectada}}) {
    tipada.tipada->estado = estado;
    EXPECT_EQ(server::estadoDoCaminho(tipada), caminho) << estado;
  }
}

}  // namespace
