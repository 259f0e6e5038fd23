// Readings published to a real mosquitto broker by a real gravex-service.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <map>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "server/ArquivoDaPalavra.h"
#include "server/Publicacao.h"
#include "service/FluxoDeEventos.h"
#include "service/Leitura.h"
#include "platform/Erros.h"
#include "tests/server/CorretorMqtt.h"
#include "tests/support/AutoridadeTeste.h"
#include "tests/support/ServicoRodando.h"

namespace {

using namespace std::chrono_literals;
using tests::kFakeCompleta;
using tests::MensagemMqtt;
using Mensagens = std::vector<MensagemMqtt>;

// Runs the service against a local MQTT broker and checks what it publishes: each reading as JSON
// on kTopico, in sequence and retained. Status "online" and "offline" go on kStatus, and the
// broker sends "offline" itself as a last will when the service dies. Other tests check that the
// page's event stream and the broker share the same readings. A broker outage must lose only the
// readings taken while the broker was away, and must never stall SOAP. TLS and credentials must
// work, or fail, without the password leaking. Broker URLs, credential files and topic names are
// parsed directly.
const std::string kTopico = "plant/s1/scale";
// Status messages sit one level below the readings, so a "plant/#" subscription receives both, and
// leituras must filter them apart.
const std::string kStatus = kTopico + "/status";

// Parses only readings-topic messages as JSON and skips status messages. A reading's index in the
// result is therefore its index among readings.
std::vector<nlohmann::json> leituras(const Mensagens& ms) {
  std::vector<nlohmann::json> v;
  for (const auto& m : ms)
    if (m.topico == kTopico) v.push_back(nlohmann::json::parse(m.corpo));
  return v;
}

// Walks back from the newest message and decides on the first status found, so "online" followed
// later by "offline" answers offline. With no status at all, the answer is false.
bool ultimoStatus(const Mensagens& ms, const std::string& texto) {
  for (auto it = ms.rbegin(); it != ms.rend(); ++it)
    if (it->topico == kStatus) return it->corpo == texto;
  return false;
}

// Shared options for the plain-MQTT tests: the fake library, plus a publish URL built from the
// broker's ephemeral port. `intervalo` is the publish interval, in milliseconds.
std::vector<std::string> publicando(const tests::CorretorMqtt& corretor, const std::string& intervalo) {
  return {"--library", kFakeCompleta, "--publish",
          "mqtt://127.0.0.1:" + std::to_string(corretor.porta()) + "/" + kTopico, "--publish-interval", intervalo};
}

// A scale's topic by name never holds MQTT's wildcards or a level of its
// own, and never takes the status topic or another port's.
TEST(Publicacao, TopicoDaBalancaPeloNome) {
  const struct {
    std::string nome;
    bool porNome;
    std::string topico;
  } casos[] = {
      {"Padaria", false, "COM1"},      {"", true, "COM1"},           {"Padaria", true, "Padaria"},
      {"Expedição 2", true, "Expedição_2"}, {"a/b+c#", true, "a_b_c_"}, {"/", true, "_"},
      {"status", true, "COM1"},        {"COM2", true, "COM1"},       {"COM", true, "COM"},
      {"COM2b", true, "COM2b"},
  };
  // Wildcards, "/" and spaces become "_". "status", another port's name such as "COM2", an empty
  // name and porNome false all fall back to the port, while "COM" and "COM2b" are kept.
  for (const auto& c : casos) EXPECT_EQ(server::subtopicoDaBalanca("COM1", c.nome, c.porNome), c.topico) << c.nome;
}

TEST(Publicacao, LeiturasChegamEmOrdemARetidaFicaEAUltimaVontadeDizOffline) {
  tests::PastaTemporaria pasta;
  tests::CorretorMqtt corretor(pasta);
  tests::Assinante assinante(corretor.porta(), "plant/#");
  server::gravaPalavra(pasta / "estado", 41);  // COM3, model 4, mode 1
  // A fixed weight text, which every reading must carry, and a publish interval of 100 ms.
  tests::ServicoRodando servico(pasta, publicando(corretor, "100"), {{"FAKE_GRAVEX_PESO", "12,5 kg"}});

  // Waits up to 15 s for at least five readings; status messages are counted separately.
  const auto ms = assinante.espera([](const Mensagens& m) { return tests::quantasEm(m, kTopico) >= 5; }, 15s);
  const auto v = leituras(ms);
  ASSERT_GE(v.size(), 5u);
  EXPECT_TRUE(ultimoStatus(ms, "online"));
  for (size_t i = 0; i < v.size(); ++i) {
    SCOPED_TRACE(v[i].dump());
    // Sequence numbers rise by exactly one per message, so no reading is lost or repeated while
    // the broker is up.
    EXPECT_EQ(v[i]["seq"], v[0]["seq"].get<int>() + static_cast<int>(i));
    EXPECT_EQ(v[i]["weight"], "12,5 kg");
    EXPECT_EQ(v[i]["port"], "COM3");
    EXPECT_EQ(v[i]["model"], 4);
    EXPECT_EQ(v[i]["mode"], 1);
    EXPECT_EQ(v[i]["outcome"], "weight");
    // UTC timestamps with milliseconds in a fixed-width format, which makes the string comparison
    // below chronological.
    EXPECT_TRUE(std::regex_match(v[i]["time"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
    if (i > 0) {
      EXPECT_GE(v[i]["time"].get<std::string>(), v[i - 1]["time"].get<std::string>());
    }
  }

  // A late subscriber finds the last reading and the status retained.
  tests::Assinante tardio(corretor.porta(), "plant/#");
  // A new subscriber gets retained messages at once, so the first message on each topic must carry
  // the retained flag.
  const auto retidas = tardio.espera(
      [](const Mensagens& m) { return tests::quantasEm(m, kTopico) >= 1 && tests::quantasEm(m, kStatus) >= 1; }, 10s);
  for (const auto& topico : {kTopico, kStatus}) {
    const auto primeira = std::find_if(retidas.begin(), retidas.end(), [&](auto& m) { return m.topico == topico; });
    ASSERT_NE(primeira, retidas.end()) << topico;
    EXPECT_TRUE(primeira->retida) << topico;
  }
  EXPECT_TRUE(ultimoStatus(retidas, "online"));

  // Killed without a word: the broker says it for us.
  servico.processo().termina(SIGKILL);
  const auto fim = assinante.espera([](const Mensagens& m) { return ultimoStatus(m, "offline"); }, 10s);
  EXPECT_TRUE(ultimoStatus(fim, "offline"));
  // A subscriber arriving after the death, on the status topic only, gets exactly one retained
  // message, "offline", which replaced "online".
  tests::Assinante depois(corretor.porta(), kStatus);
  const auto status = depois.espera([](const Mensagens& m) { return !m.empty(); }, 10s);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].corpo, "offline");
  EXPECT_TRUE(status[0].retida);
}

// The page's watchers and the broker take their readings from one beat:
// at the same interval every reading the broker gets is one a watcher got
// too, with the same number and the same time, and the scale is not read
// twice for them.
TEST(Publicacao, APaginaEOCorretorDividemAsLeituras) {
  tests::PastaTemporaria pasta;
  tests::CorretorMqtt corretor(pasta);
  tests::Assinante assinante(corretor.porta(), kTopico);
  // Both intervals are 200 ms, so the page and the broker run at the same pace.
  auto opcoes = publicando(corretor, "200");
  opcoes.insert(opcoes.end(), {"--interval", "200"});
  tests::ServicoRodando servico(pasta, opcoes, {{"FAKE_GRAVEX_PESO", "12,5 kg"}});

  std::mutex guarda;
  // Written by the page thread and read after join; the mutex guards both sides.
  std::map<uint64_t, std::string> vistos;  // seq -> time, as the page saw them
  // The pipe's read end goes to escutaEventos, and one byte written to the other end is the signal
  // that lets the page thread finish before join.
  int pare[2];
  ASSERT_EQ(pipe(pare), 0);
  std::thread pagina([&] {
    service::escutaEventos(
        service::urlDosEventos(servico.url()), pare[0],
        [&](const service::EventoSse& e) {
          if (!e.tipo.empty() && e.tipo != "message") return true;  // the heartbeat
          const auto l = service::leLeitura(e.dados);
          std::lock_guard trava(guarda);
          // A reading without seq or time is stored under 0 or with an empty time, which then
          // matches no broker message.
          vistos[l.seq.value_or(0)] = l.instante.value_or("");
          return true;
        },
        [](const std::string&) { return true; });
  });
  const auto ms = assinante.espera([](const Mensagens& m) { return m.size() >= 6; }, 20s);
  [[maybe_unused]] const auto escrito = write(pare[1], "x", 1);
  pagina.join();
  close(pare[0]);
  close(pare[1]);

  const auto v = leituras(ms);
  ASSERT_GE(v.size(), 6u);
  std::lock_guard trava(guarda);
  size_t comuns = 0;
  // The first message may be the one retained from before the page watched.
  for (size_t i = 1; i < v.size(); ++i) {
    const auto it = vistos.find(v[i]["seq"].get<uint64_t>());
    if (it == vistos.end()) continue;
    ++comuns;
    EXPECT_EQ(it->second, v[i]["time"]) << v[i].dump();
  }
  // One miss is allowed besides the skipped first message: with 6 readings the loop checks 5 and
  // needs at least 4 in common.
  EXPECT_GE(comuns, v.size() - 2) << "readings of the broker the page never saw";
}

TEST(Publicacao, CorretorAusentePerdeSoAsLeiturasDaAusenciaEOServicoSegueRespondendo) {
  tests::PastaTemporaria pasta;
  tests::CorretorMqtt corretor(pasta);
  tests::Assinante assinante(corretor.porta(), kTopico);
  // Publishing every 100 ms; the bound on the gap below relies on this rate.
  tests::ServicoRodando servico(pasta, publicando(corretor, "100"));
  ASSERT_GE(tests::quantasEm(assinante.espera([](const Mensagens& m) { return m.size() >= 3; }, 15s), kTopico), 3u);

  corretor.para();
  const auto parou = std::chrono::steady_clock::now();
  // Meanwhile SOAP answers at once, readings included.
  httplib::Client http("127.0.0.1", servico.porta());
  // A 2-second read timeout fails the request if SOAP stalls while the broker is gone.
  http.set_read_timeout(2, 0);
  const std::string corpo =
      "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>"
      "<b:Gravex xmlns:b=\"urn:Balanca-IBalanca\"/></e:Body></e:Envelope>";
  // Ten calls about 100 ms apart keep the broker away for at least a second.
  for (int i = 0; i < 10; ++i) {
    const auto r = http.Post("/scripts/merak.exe/soap/IBalanca", corpo, "text/xml");
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->body.find("1,234 kg"), std::string::npos);
    std::this_thread::sleep_for(100ms);
  }
  // Messages received before the restart. The subscriber listens on the readings topic only, so
  // this count also indexes v.
  const size_t antes = assinante.mensagens().size();
  corretor.inicia();

  // Back: readings flow again without a gap once they do.
  const auto ms = assinante.espera([&](const Mensagens& m) { return m.size() >= antes + 5; }, 40s);
  const auto voltou = std::chrono::steady_clock::now();
  const auto v = leituras(ms);
  ASSERT_GE(v.size(), antes + 5);
  // In order, with one gap. A reading the broker had not acknowledged
  // when it went away may come again first (QoS 1): it is from before.
  std::vector<int> lacunas;
  for (size_t i = antes; i < v.size(); ++i) {
    // A step of 1 means consecutive readings; a larger step is a gap of passo - 1 readings.
    const int passo = v[i]["seq"].get<int>() - v[i - 1]["seq"].get<int>();
    EXPECT_GE(passo, 1) << v[i - 1].dump() << " then " << v[i].dump();
    if (passo > 1) lacunas.push_back(passo - 1);
  }
  ASSERT_EQ(lacunas.size(), 1u);
  // The gap is no more than the readings taken while the broker was away.
  const int perdidas = lacunas.front();
  const auto ausencia = std::chrono::duration_cast<std::chrono::milliseconds>(voltou - parou);
  // At one reading per 100 ms, an absence of 1500 ms allows at most 15 + 2 = 17 lost readings.
  EXPECT_LE(perdidas, ausencia.count() / 100 + 2);
  EXPECT_GE(perdidas, 5);  // the second it was surely away
  servico.processo().termina(SIGTERM);
}

TEST(Publicacao, EnderecosECredenciais) {
  struct Caso {
    std::string url;
    bool valida;
    bool tls;
    std::string host;
    int porta;
    std::string topico;
  };
  // mqtt defaults to port 1883 and mqtts to 8883, and brackets are stripped from an IPv6 host.
  // Refused: no topic or an empty one, port 0 or a non-numeric port, no host, a wildcard in the
  // topic, and any other scheme.
  const std::vector<Caso> casos = {
      {"mqtt://broker:1884/plant/s1/scale", true, false, "broker", 1884, "plant/s1/scale"},
      {"mqtts://broker/t", true, true, "broker", 8883, "t"},
      {"mqtt://broker/t", true, false, "broker", 1883, "t"},
      {"mqtt://[::1]:1999/t", true, false, "::1", 1999, "t"},
      {"mqtt://broker:1884", false, false, "", 0, ""},
      {"mqtt://broker:1884/", false, false, "", 0, ""},
      {"mqtt://broker:0/t", false, false, "", 0, ""},
      {"mqtt://broker:x/t", false, false, "", 0, ""},
      {"mqtt://:1884/t", false, false, "", 0, ""},
      {"mqtt://broker/plant/+/scale", false, false, "", 0, ""},
      {"http://broker/t", false, false, "", 0, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.url);
    const auto d = server::leDestinoMqtt(c.url);
    // ASSERT so that the field checks never run on an empty result.
    ASSERT_EQ(d.has_value(), c.valida);
    if (!d) continue;
    EXPECT_EQ(d->tls, c.tls);
    EXPECT_EQ(d->host, c.host);
    EXPECT_EQ(d->porta, c.porta);
    EXPECT_EQ(d->topico, c.topico);
  }

  tests::PastaTemporaria pasta;
  const auto arquivo = pasta / "credenciais";
  // The first colon splits the user from the password, so "s3:cr3ta" keeps its own colon.
  tests::escreveArquivo(arquivo, "usina:s3:cr3ta\n");
  chmod(arquivo.c_str(), 0600);
  const auto c = server::leCredenciais(arquivo);
  EXPECT_EQ(c.usuario, "usina");
  EXPECT_EQ(c.senha, "s3:cr3ta");
  // Any read bit for group or others makes reading fail, and so does a line with no colon.
  chmod(arquivo.c_str(), 0640);
  EXPECT_THROW(server::leCredenciais(arquivo), platform::Falha);
  chmod(arquivo.c_str(), 0604);
  EXPECT_THROW(server::leCredenciais(arquivo), platform::Falha);
  tests::escreveArquivo(arquivo, "semdoispontos\n");
  chmod(arquivo.c_str(), 0600);
  EXPECT_THROW(server::leCredenciais(arquivo), platform::Falha);

  // The service refuses to start on a file others can read.
  chmod(arquivo.c_str(), 0644);
  // With a 0644 credentials file the service exits with status 1, and its message names chmod 600.
  tests::Processo p(GRAVEX_SERVICE, {"--listen", "127.0.0.1:0", "--state", (pasta / "estado").string(), "--publish",
                                     "mqtt://127.0.0.1:1/t", "--publish-credentials", arquivo.string()});
  EXPECT_EQ(p.espera(), 1);
  EXPECT_NE(p.erros().find("chmod 600"), std::string::npos) << p.erros();
}

// mqtts to a broker that lets in only TLS and the plant's user, with a
// certificate of a private authority.
class PublicacaoTls : public ::testing::Test {
 protected:
  static constexpr const char* kUsuario = "usina";
  static constexpr const char* kSenha = "s3nh4-do-corretor";

  // The authority must exist before it issues the broker's certificate. The broker then starts
  // with those files and with the plant's user and password.
  void SetUp() override {
    autoridade_.emplace(pasta_);
    autoridade_->emite("corretor", "Corretor");
    corretor_.emplace(pasta_,
                      tests::TlsDoCorretor{pasta_ / "corretor.pem", pasta_ / "corretor.key", kUsuario, kSenha});
  }

  // The service's options, with `senha` in its credentials file.
  std::vector<std::string> publicando(const std::filesystem::path& ca, const std::string& senha) {
    // Rewrites the credentials file at 0600 on every call, since the service refuses other modes.
    // This member hides the free publicando.
    const auto arquivo = pasta_ / "credenciais";
    tests::escreveArquivo(arquivo, std::string(kUsuario) + ":" + senha + "\n");
    chmod(arquivo.c_str(), 0600);
    return {"--library", kFakeCompleta, "--publish",
            "mqtts://127.0.0.1:" + std::to_string(corretor_->porta()) + "/" + kTopico, "--publish-interval", "100",
            "--publish-ca", ca.string(), "--publish-credentials", arquivo.string()};
  }

  // mosquitto_sub with the authority and the plant's user, on the readings
  // and the status topic (-v: "topic message" lines), ending after
  // `quantas` messages or `segundos`.
  std::unique_ptr<tests::Processo> assinante(int quantas, int segundos) {
    // mosquitto_sub exits after -C messages or -W seconds; the tests read its lines and exit
    // status.
    return std::make_unique<tests::Processo>(
        GRAVEX_MOSQUITTO_SUB,
        std::vector<std::string>{"-h", "127.0.0.1", "-p", std::to_string(corretor_->porta()), "--cafile",
                                 autoridade_->ca().string(), "-u", kUsuario, "-P", kSenha, "-t", kTopico, "-t",
                                 kStatus, "-v", "-C", std::to_string(quantas), "-W", std::to_string(segundos)});
  }

  // Declared first so it is destroyed last: the broker and the authority, built into optionals in
  // SetUp, go away before the folder holding their files.
  tests::PastaTemporaria pasta_;
  std::optional<tests::AutoridadeTeste> autoridade_;
  std::optional<tests::CorretorMqtt> corretor_;
};

TEST_F(PublicacaoTls, ComAAutoridadeEACredencialAsLeiturasChegam) {
  // Started before the service, so it sees the first readings and the status as they arrive.
  auto sub = assinante(4, 20);
  tests::ServicoRodando servico(pasta_, publicando(autoridade_->ca(), kSenha), {{"FAKE_GRAVEX_PESO", "12,5 kg"}});
  std::vector<nlohmann::json> v;
  // Reads lines until three readings arrive or a line comes back empty within 20 s; any line that
  // is not a reading may only be the "online" status.
  for (std::string linha; v.size() < 3 && !(linha = sub->linha(std::chrono::seconds(20))).empty();) {
    // -v prefixes each payload with its topic and a space, which is stripped before parsing.
    if (linha.rfind(kTopico + " ", 0) == 0) v.push_back(nlohmann::json::parse(linha.substr(kTopico.size() + 1)));
    else EXPECT_EQ(linha, kStatus + " online");
  }
  ASSERT_EQ(v.size(), 3u) << sub->erros() << servico.processo().erros();
  for (size_t i = 0; i < v.size(); ++i) {
    EXPECT_EQ(v[i]["weight"], "12,5 kg");
    EXPECT_EQ(v[i]["seq"], v[0]["seq"].get<int>() + static_cast<int>(i));
  }
  servico.processo().termina(SIGTERM);
  // After SIGTERM, the whole log is searched for the password.
  EXPECT_EQ(servico.processo().erros().find(kSenha), std::string::npos) << servico.processo().erros();
}

TEST_F(PublicacaoTls, AutoridadeOuSenhaErradaNadaPublicaDizPorqueESegueRespondendo) {
  // An authority of its own that never signed the broker's certificate.
  tests::PastaTemporaria outra;
  tests::AutoridadeTeste estranha(outra);
  struct Caso {
    const char* nome;
    std::filesystem::path ca;
    std::string senha;
    const char* porque;  // in the service's log
  };
  const std::vector<Caso> casos = {
      {"autoridade que não assinou", estranha.ca(), kSenha, "certificate verify failed"},
      {"senha errada", autoridade_->ca(), "s3nh4-errada", "not authorised"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    tests::ServicoRodando servico(pasta_, publicando(c.ca, c.senha));
    // Polls the log every 50 ms, for up to 15 s, for the expected reason.
    const auto limite = std::chrono::steady_clock::now() + 15s;
    while (servico.processo().erros().find(c.porque) == std::string::npos && std::chrono::steady_clock::now() < limite)
      std::this_thread::sleep_for(50ms);
    const std::string log = servico.processo().erros();
    EXPECT_NE(log.find(c.porque), std::string::npos) << log;

    // SOAP answers all the while.
    httplib::Client http("127.0.0.1", servico.porta());
    http.set_read_timeout(5, 0);
    const auto r = http.Post("/scripts/merak.exe/soap/IBalanca",
                             "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>"
                             "<b:LeConfiguracao xmlns:b=\"urn:Balanca-IBalanca\"/></e:Body></e:Envelope>",
                             "text/xml");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // Nothing reached the broker: not even a retained reading or "online".
    auto sub = assinante(1, 1);
    EXPECT_EQ(sub->linha(std::chrono::seconds(5)), "");
    EXPECT_EQ(sub->espera(), 27) << sub->erros();  // mosquitto_sub's time-out
    // Neither the broker's password nor the one this case tried may appear in the log.
    for (const auto& senha : {std::string(kSenha), c.senha})
      EXPECT_EQ(servico.processo().erros().find(senha), std::string::npos) << servico.processo().erros();
  }
}

TEST(Publicacao, ASenhaDoCorretorNuncaApareceNaAjudaNemNosErrosDeUso) {
  tests::PastaTemporaria pasta;
  const std::string senha = "s3nh4-do-corretor";
  const auto arquivo = pasta / "credenciais";
  tests::escreveArquivo(arquivo, "usina:" + senha + "\n");
  chmod(arquivo.c_str(), 0600);
  // Each call with its expected exit status: help with a credentials file exits 0, and a password
  // inside the URL exits 2.
  const std::vector<std::pair<std::vector<std::string>, int>> chamadas = {
      {{"--help", "--publish", "mqtts://127.0.0.1:8883/t", "--publish-credentials", arquivo.string()}, 0},
      // Credentials in the URL are refused without being repeated.
      {{"--publish", "mqtts://usina:" + senha + "@127.0.0.1:8883/t"}, 2},
  };
  for (const auto& [argumentos, status] : chamadas) {
    tests::Processo p(GRAVEX_SERVICE, argumentos);
    // All of standard output is read before waiting for the exit.
    const std::string saida = p.restoDaSaida();
    EXPECT_EQ(p.espera(), status);
    EXPECT_EQ(saida.find(senha), std::string::npos) << saida;
    EXPECT_EQ(p.erros().find(senha), std::string::npos) << p.erros();
    if (status == 2) {
      // Refused URL credentials point the user to --publish-credentials instead.
      EXPECT_NE(p.erros().find("--publish-credentials"), std::string::npos) << p.erros();
    }
  }
}

}  // namespace
