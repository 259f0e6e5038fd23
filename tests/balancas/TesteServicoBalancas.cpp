// gravex-service with several scales under one process: the simulated scale,
// the emulator on a pseudo-terminal, an unplugged port and a silent one;
// read by a PLC's Modbus clients (mbpoll, pymodbus), by SOAP, the page's API,
// Prometheus (promtool) and a real mosquitto.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "registros/Armazem.h"
#include "server/Situacao.h"
#include "server/modbus/Registros.h"
#include "tests/server/CorretorMqtt.h"
#include "tests/balancas/PtySilenciosa.h"
#include "tests/support/Emulador.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/support/ServicoRodando.h"

namespace {

using namespace std::chrono_literals;

std::string saidaDe(const std::string& programa, const std::vector<std::string>& argumentos,
                    const std::map<std::string, std::string>& ambiente = {}) {
  tests::Processo p(programa, argumentos, ambiente);
  return p.restoDaSaida();
}

// The Modbus port the service says it listens on (up to 5 s); empty when it
// says none.
std::string portaModbus(tests::ServicoRodando& servico) {
  std::smatch m;
  std::string erros;
  for (int i = 0; i < 100 && !std::regex_search(erros, m, std::regex(R"(Modbus TCP on 127\.0\.0\.1:(\d+))")); ++i) {
    std::this_thread::sleep_for(50ms);
    erros = servico.processo().erros();
  }
  return m.empty() ? std::string() : std::string(m[1]);
}

// Six input registers of one unit, as mbpoll prints them (0x....).
std::vector<long> registros(const std::string& porta, int unidade) {
  const auto saida = saidaDe(GRAVEX_MBPOLL, {"-m", "tcp", "-a", std::to_string(unidade), "-0", "-r", "0", "-c", "6",
                                             "-t", "3:hex", "-1", "-p", porta, "127.0.0.1"});
  std::vector<long> r;
  const std::regex linha(R"(\[\d+\]:\s+0x([0-9A-Fa-f]+))");
  for (std::sregex_iterator i(saida.begin(), saida.end(), linha), fim; i != fim; ++i)
    r.push_back(std::stol((*i)[1], nullptr, 16));
  return r;
}


TEST(ServicoBalancas, QuatroBalancasPorModbusSoapPaginaMetricasEMqtt) {
  tests::PastaTemporaria pasta;
  tests::Emulador emulador({"--weight", "  12,345 kg", "--baud", "9600"});
  tests::PtySilenciosa silenciosa;
  const auto mapa = pasta / "Gravex.conf";
  tests::escreveArquivo(mapa, "COM1=sim\nCOM2=" + emulador.caminho() + " 9600 8N1 timeout=1000\nCOM3=" +
                                  (pasta / "desligada").string() + " 9600 8N1\nCOM4=" + silenciosa.caminho +
                                  " 9600 8N1 timeout=400\n");
  tests::CorretorMqtt corretor(pasta);
  tests::Assinante assinante(corretor.porta(), "planta/#");
  tests::ServicoRodando servico(
      pasta,
      {"--scales", "all", "--interval", "100", "--modbus", "127.0.0.1:0", "--publish",
       "mqtt://127.0.0.1:" + std::to_string(corretor.porta()) + "/planta", "--publish-interval", "500"},
      {{"GRAVEX_CONF", mapa.string()}});
  const std::string modbus = portaModbus(servico);
  ASSERT_FALSE(modbus.empty()) << servico.processo().erros();
  const std::string erros = servico.processo().erros();
  EXPECT_NE(erros.find("reading COM1, COM2, COM3, COM4 every 100 ms"), std::string::npos) << erros;
  std::this_thread::sleep_for(1500ms);

  // Modbus: every register of every unit.
  using namespace server::modbus;
  const auto um = registros(modbus, 1), dois = registros(modbus, 2), tres = registros(modbus, 3),
             quatro = registros(modbus, 4);
  ASSERT_EQ(um.size(), 6u);
  ASSERT_EQ(dois.size(), 6u);
  ASSERT_EQ(tres.size(), 6u);
  ASSERT_EQ(quatro.size(), 6u);
  EXPECT_EQ(dois[0] << 16 | dois[1], 12345);
  EXPECT_EQ(dois[2], 3);
  EXPECT_EQ(dois[3], 0);
  EXPECT_LE(dois[5], 5) << "a reading 100 ms apart is never half a second old";
  EXPECT_EQ(tres[3], kDesconectada);
  EXPECT_EQ(quatro[3], kSemResposta);
  EXPECT_GT(dois[4], quatro[4]) << "the silent scale keeps its own pace";
  // A write refused without --modbus-commands; a unit that is not served.
  const auto py = saidaDe("/usr/bin/python3", {GRAVEX_CLIENTE_PYMODBUS, modbus, "escreve:2:0:1", "ler:9:0:6"});
  EXPECT_NE(py.find("{\"exception\": 1}\n{\"exception\": 10}"), std::string::npos) << py;

  // SOAP's Gravex of COM2 (the word 16) is the scale's next reading, never a
  // second opening of the port.
  httplib::Client http("127.0.0.1", servico.porta());
  ASSERT_EQ(http.Post("/api/configuracao", "16", "application/json")->status, 200);
  const std::string gravex =
      R"(<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"><e:Body><b:Gravex xmlns:b="urn:Balanca-IBalanca"/></e:Body></e:Envelope>)";
  const auto soap = http.Post("/scripts/merak.exe/soap/IBalanca", gravex, "text/xml");
  ASSERT_TRUE(soap);
  EXPECT_EQ(soap->status, 200) << soap->body;
  EXPECT_NE(soap->body.find("  12,345 kg"), std::string::npos) << soap->body;

  // The page's list, and the metrics clean for promtool.
  const auto lista = nlohmann::json::parse(http.Get("/api/balancas")->body);
  ASSERT_EQ(lista["scales"].size(), 4u) << lista;
  EXPECT_EQ(lista["scales"][1]["reading"]["weight"], "  12,345 kg");
  EXPECT_EQ(lista["scales"][2]["reading"]["outcome"], "port_not_opened");
  const auto metricas = http.Get("/metrics")->body;
  for (const char* serie : {"gravex_scale_connected{port=\"COM3\"} 0", "gravex_scale_connected{port=\"COM4\"} 1",
                            "gravex_scale_state{port=\"COM2\",state=\"ok\"} 1",
                            "gravex_readings_total{port=\"COM3\",outcome=\"port_not_opened\"}",
                            "gravex_reading_duration_seconds_count{port=\"COM4\"}"})
    EXPECT_NE(metricas.find(serie), std::string::npos) << serie;
  tests::escreveArquivo(pasta / "metricas", metricas);
  tests::Processo promtool("/bin/sh", {"-c", std::string(GRAVEX_PROMTOOL) + " check metrics < " + (pasta / "metricas").string()});
  const auto queixas = promtool.restoDaSaida() + promtool.erros();
  EXPECT_EQ(promtool.espera(), 0) << queixas;
  EXPECT_EQ(queixas, "");

  // MQTT: a retained topic per scale, the status topic as ever.
  const auto mensagens = assinante.espera(
      [](const auto& ms) {
        return tests::quantasEm(ms, "planta/COM2") > 0 && tests::quantasEm(ms, "planta/COM3") > 0 &&
               tests::quantasEm(ms, "planta/status") > 0;
      },
      10s);
  ASSERT_GT(tests::quantasEm(mensagens, "planta/COM2"), 0u);
  for (const auto& msg : mensagens)
    if (msg.topico == "planta/COM2") {
      const auto j = nlohmann::json::parse(msg.corpo);
      EXPECT_EQ(j["weight"], "  12,345 kg");
      EXPECT_EQ(j["port"], "COM2");
      break;
    }

  // The same port read by gravex once the service let it go.
  servico.processo().termina(SIGTERM);
  const auto local = nlohmann::json::parse(
      saidaDe(GRAVEX_PROGRAMA, {"read", "--port", "COM2", "--json"}, {{"GRAVEX_CONF", mapa.string()}}));
  const auto numero = server::numeroDoPeso(local["weight"].get<std::string>());
  ASSERT_TRUE(numero);
  EXPECT_EQ(numero->valor, dois[0] << 16 | dois[1]);
  EXPECT_EQ(numero->decimais, dois[2]);
}

// Scales named in the mapping carry their name and place in every reading's
// JSON (the page's list, MQTT, gravex read) and a name label on their gauges;
// with --publish-by-name their topic is the name made fit for a topic. A
// scale without a name shows exactly as before.
TEST(ServicoBalancas, NomesNoJsonNoMqttENasMetricas) {
  tests::PastaTemporaria pasta;
  const auto mapa = pasta / "Gravex.conf";
  tests::escreveArquivo(mapa, "COM1=sim name=\"Expedição 2\" place=Doca\nCOM2=sim\n"
                              "COM3=sim name=\"a/b+#c \\\"x\\\"\\\\y\"\nCOM4=sim name=status\n");
  tests::CorretorMqtt corretor(pasta);
  tests::Assinante assinante(corretor.porta(), "planta/#");
  tests::ServicoRodando servico(
      pasta,
      {"--scales", "COM1,COM2,COM3,COM4", "--interval", "100", "--publish",
       "mqtt://127.0.0.1:" + std::to_string(corretor.porta()) + "/planta", "--publish-interval", "200",
       "--publish-by-name"},
      {{"GRAVEX_CONF", mapa.string()}});
  const std::string porNome = "planta/Expedição_2", escapado = "planta/a_b__c_\"x\"\\y";
  const auto mensagens = assinante.espera(
      [&](const auto& ms) {
        return tests::quantasEm(ms, porNome) > 0 && tests::quantasEm(ms, "planta/COM2") > 0 &&
               tests::quantasEm(ms, escapado) > 0 && tests::quantasEm(ms, "planta/COM4") > 0;
      },
      15s);
  std::map<std::string, nlohmann::json> ultima;
  for (const auto& m : mensagens) {
    if (m.topico == "planta") continue;  // the configured scale's readings, as ever
    EXPECT_EQ(m.topico.rfind("planta/", 0), 0u) << m.topico;
    if (m.topico != "planta/status") ultima[m.topico] = nlohmann::json::parse(m.corpo);
    else EXPECT_EQ(m.corpo, "online") << "a scale named status never takes the status topic";
  }
  ASSERT_EQ(ultima.count(porNome), 1u) << servico.processo().erros();
  EXPECT_EQ(ultima[porNome]["port"], "COM1");
  EXPECT_EQ(ultima[porNome]["name"], "Expedição 2");
  EXPECT_EQ(ultima[porNome]["place"], "Doca");
  ASSERT_EQ(ultima.count(escapado), 1u);
  EXPECT_EQ(ultima[escapado]["name"], "a/b+#c \"x\"\\y");
  EXPECT_FALSE(ultima[escapado].contains("place"));
  ASSERT_EQ(ultima.count("planta/COM2"), 1u);
  EXPECT_FALSE(ultima["planta/COM2"].contains("name")) << ultima["planta/COM2"];
  for (const auto& m : mensagens)
    if (m.topico == porNome) {
      EXPECT_LT(m.corpo.find("\"raw\":"), m.corpo.find(",\"name\":\"Expedição 2\",\"place\":\"Doca\"}")) << m.corpo;
      break;
    }
  EXPECT_EQ(ultima["planta/COM4"]["name"], "status");

  httplib::Client http("127.0.0.1", servico.porta());
  const auto lista = nlohmann::json::parse(http.Get("/api/balancas")->body);
  ASSERT_EQ(lista["scales"].size(), 4u) << lista;
  EXPECT_EQ(lista["scales"][0]["reading"]["name"], "Expedição 2");
  EXPECT_FALSE(lista["scales"][1]["reading"].contains("name"));

  const auto metricas = http.Get("/metrics")->body;
  for (const char* serie : {"gravex_scale_connected{port=\"COM1\",name=\"Expedição 2\"} 1\n",
                            "gravex_scale_connected{port=\"COM2\"} 1\n",
                            "gravex_scale_state{port=\"COM1\",state=\"ok\",name=\"Expedição 2\"} 1\n",
                            "gravex_scale_last_reading_age_seconds{port=\"COM3\",name=\"a/b+#c \\\"x\\\"\\\\y\"} ",
                            "gravex_readings_total{port=\"COM1\",outcome=\"weight\"} "})
    EXPECT_NE(metricas.find(serie), std::string::npos) << serie << "\n" << metricas;
  tests::escreveArquivo(pasta / "metricas", metricas);
  tests::Processo promtool("/bin/sh", {"-c", std::string(GRAVEX_PROMTOOL) + " check metrics < " + (pasta / "metricas").string()});
  const auto queixas = promtool.restoDaSaida() + promtool.erros();
  EXPECT_EQ(promtool.espera(), 0) << queixas;
  EXPECT_EQ(queixas, "");

  // gravex read --json names the scale it read too.
  servico.processo().termina(SIGTERM);
  const auto local = nlohmann::json::parse(
      saidaDe(GRAVEX_PROGRAMA, {"read", "--port", "COM1", "--json"}, {{"GRAVEX_CONF", mapa.string()}}));
  EXPECT_EQ(local["name"], "Expedição 2");
  EXPECT_EQ(local["place"], "Doca");
}

}  // namespace

namespace {

// A scale of the command protocol going stable, moving and overloaded in
// turn, and one of today's framing: the state bits a PLC reads, tare and
// zero where the protocol has them and an exception where it has not.
TEST(ServicoBalancas, EstadoDoProtocoloNosRegistrosETaraSoOndeHa) {
  tests::PastaTemporaria pasta;
  tests::Emulador comandos({"--protocol", "command", "--weight", "1.250 kg", "--state", "ok,unstable,overload", "--report"});
  tests::Emulador enq({"--weight", "  2,500 kg"});
  const auto mapa = pasta / "Gravex.conf";
  tests::escreveArquivo(mapa, "COM1=" + comandos.caminho() + " 9600 8N1 timeout=1000 protocol=command\nCOM2=" +
                                  enq.caminho() + " 9600 8N1 timeout=1000\n");
  tests::ServicoRodando servico(
      pasta, {"--scales", "COM1,COM2", "--interval", "50", "--modbus", "127.0.0.1:0", "--modbus-commands"},
      {{"GRAVEX_CONF", mapa.string()}});
  const std::string modbus = portaModbus(servico);
  ASSERT_FALSE(modbus.empty()) << servico.processo().erros();

  // Register 3 as the scale's state turns; the weight only while it is one.
  using namespace server::modbus;
  std::map<long, std::vector<long>> vistos;
  for (int i = 0; i < 200 && vistos.size() < 3; ++i) {
    const auto r = registros(modbus, 1);
    if (r.size() == 6 && r[4] > 0) vistos.emplace(r[3], r);
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(vistos.count(kEstavel), 1u) << "never stable";
  EXPECT_EQ(vistos[kEstavel][0] << 16 | vistos[kEstavel][1], 1250);
  EXPECT_EQ(vistos[kEstavel][2], 3);
  ASSERT_EQ(vistos.count(0), 1u) << "never moving";
  EXPECT_EQ(vistos[0][1], 1250) << "a moving scale still shows what it weighs";
  ASSERT_EQ(vistos.count(kSobrecarga), 1u) << "never overloaded";
  EXPECT_EQ(vistos[kSobrecarga][0] << 16 | vistos[kSobrecarga][1], 0) << "an overload's number is not the weight";
  EXPECT_EQ(vistos.size(), 3u);
  EXPECT_EQ(registros(modbus, 2)[3], 0) << "enq tells no stability";

  // Tare and zero on COM1 reach the scale; COM2's protocol has neither.
  const auto py = saidaDe("/usr/bin/python3",
                          {GRAVEX_CLIENTE_PYMODBUS, modbus, "escreve:1:0:1", "escreve:1:1:1", "escreve:2:0:1", "escreve:2:1:1"});
  EXPECT_EQ(py, "{\"written\": [0, 1]}\n{\"written\": [1, 1]}\n{\"exception\": 2}\n{\"exception\": 2}\n") << py;
  EXPECT_TRUE(comandos.esperaRelato("sent tare"));

  // The gauges say the same states; the two commands are in the audit
  // trail (written on the store's own thread: waited for, bounded).
  httplib::Client http("127.0.0.1", servico.porta());
  std::string metricas;
  for (int i = 0; i < 100 && metricas.find("gravex_audit_commands_total 2\n") == std::string::npos; ++i) {
    if (i) std::this_thread::sleep_for(50ms);
    metricas = http.Get("/metrics")->body;
  }
  EXPECT_NE(metricas.find("gravex_scale_state{port=\"COM2\",state=\"ok\"} 1"), std::string::npos) << metricas;
  EXPECT_NE(metricas.find("gravex_scale_state{port=\"COM1\",state=\"disconnected\"} 0"), std::string::npos) << metricas;
  EXPECT_NE(metricas.find("gravex_audit_commands_total 2\n"), std::string::npos) << metricas;
  // Each by the PLC's address, as the page's are by their user.
  servico.processo().termina(SIGTERM);
  std::vector<std::string> auditados;
  registros::Armazem::paraLer({pasta / "registros.db"})->percorre([&](const registros::RegistroLido& l) {
    if (l.registro.tipo == registros::kTipoAuditoria)
      auditados.push_back(l.registro.evento + " " + l.registro.detalhe + " " + l.registro.usuario);
    return true;
  });
  EXPECT_EQ(auditados, (std::vector<std::string>{"tare COM1 modbus 127.0.0.1", "zero COM1 modbus 127.0.0.1"}));
}

}  // namespace

namespace {

// COM1's reading as the page's list has it; null while there is none.
nlohmann::json leituraNaLista(httplib::Client& http) {
  const auto r = http.Get("/api/balancas");
  if (!r || r->status != 200) return nullptr;
  return nlohmann::json::parse(r->body)["scales"][0]["reading"];
}

// Replugging under --scales: the emulator's pty behind a link (the port's
// stable name, as /dev/serial/by-id/... is) goes away and comes back on
// another pty under the same name. The page, the metrics and the broker say
// disconnected meanwhile, and the readings resume on their own.
TEST(ServicoBalancas, DesconectadaEmTodaParteEDeVoltaSozinha) {
  using namespace std::chrono;
  tests::PastaTemporaria pasta;
  const auto link = pasta / "by-id-balanca";
  auto emulador = std::make_unique<tests::Emulador>(std::vector<std::string>{"--weight", "  1.000 kg"});
  std::filesystem::create_symlink(emulador->caminho(), link);
  const auto mapa = pasta / "Gravex.conf";
  tests::escreveArquivo(mapa, "COM1=" + link.string() + " 9600 8N1 timeout=300\n");
  tests::CorretorMqtt corretor(pasta);
  tests::Assinante assinante(corretor.porta(), "planta/COM1");
  tests::ServicoRodando servico(pasta,
                                {"--scales", "COM1", "--interval", "100", "--publish",
                                 "mqtt://127.0.0.1:" + std::to_string(corretor.porta()) + "/planta"},
                                {{"GRAVEX_CONF", mapa.string()}});
  httplib::Client http("127.0.0.1", servico.porta());
  const auto espera = [&](const std::function<bool(const nlohmann::json&)>& condicao) {
    nlohmann::json l;
    for (int i = 0; i < 200; ++i, std::this_thread::sleep_for(25ms))
      if (l = leituraNaLista(http); l.is_object() && condicao(l)) return l;
    return l;
  };
  ASSERT_EQ(espera([](const auto& l) { return l["weight"] == "  1.000 kg"; })["weight"], "  1.000 kg");

  emulador.reset();  // unplugged: the pty hangs up
  std::filesystem::remove(link);
  const auto fora = espera([](const auto& l) { return l["state"] == "disconnected"; });
  EXPECT_EQ(fora["state"], "disconnected") << fora;
  EXPECT_EQ(fora["value"], nullptr) << fora;
  const auto metricas = http.Get("/metrics")->body;
  for (const char* serie : {"gravex_scale_connected{port=\"COM1\"} 0",
                            "gravex_scale_state{port=\"COM1\",state=\"disconnected\"} 1",
                            "gravex_scale_state{port=\"COM1\",state=\"ok\"} 0"})
    EXPECT_NE(metricas.find(serie), std::string::npos) << serie << "\n" << metricas;
  EXPECT_EQ(metricas.find("gravex_readings_by_state_total{port=\"COM1\",state=\"disconnected\"} 0"), std::string::npos)
      << metricas;
  const auto mensagens = assinante.espera(
      [](const auto& ms) {
        return std::any_of(ms.begin(), ms.end(), [](const auto& m) {
          return nlohmann::json::parse(m.corpo)["state"] == "disconnected";
        });
      },
      10s);
  EXPECT_TRUE(std::any_of(mensagens.begin(), mensagens.end(), [](const auto& m) {
    return nlohmann::json::parse(m.corpo)["state"] == "disconnected";
  })) << "the broker never heard it";

  emulador = std::make_unique<tests::Emulador>(std::vector<std::string>{"--weight", "  2.000 kg"});
  std::filesystem::create_symlink(emulador->caminho(), link);
  const auto voltou = steady_clock::now();
  EXPECT_EQ(espera([](const auto& l) { return l["weight"] == "  2.000 kg"; })["weight"], "  2.000 kg");
  // Within a second of coming back (readings 100 ms apart); generous for a
  // loaded machine.
  EXPECT_LT(steady_clock::now() - voltou, seconds(3));
  EXPECT_NE(http.Get("/metrics")->body.find("gravex_scale_connected{port=\"COM1\"} 1"), std::string::npos);
}

}  // namespace

namespace {

// The configured scale on a port --scales does not read, beside a scale it
// reads every 50 ms: SOAP reads COM2 itself, every time, and never gets
// COM1's port or weight (each scale has an instance of the library of its
// own, apart from the configured scale's).
TEST(ServicoBalancas, AConfiguradaForaDeScalesLeASuaPropriaPorta) {
  tests::PastaTemporaria pasta;
  tests::Emulador um({"--weight", "  1,000 kg"});
  tests::Emulador dois({"--weight", "  2,000 kg"});
  const auto mapa = pasta / "Gravex.conf";
  tests::escreveArquivo(mapa, "COM1=" + um.caminho() + " 9600 8N1 timeout=1000\nCOM2=" + dois.caminho() +
                                  " 9600 8N1 timeout=1000\n");
  tests::ServicoRodando servico(pasta, {"--scales", "COM1", "--interval", "50"}, {{"GRAVEX_CONF", mapa.string()}});
  httplib::Client http("127.0.0.1", servico.porta());
  ASSERT_EQ(http.Post("/api/configuracao", "16", "application/json")->status, 200);
  const std::string gravex =
      R"(<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"><e:Body><b:Gravex xmlns:b="urn:Balanca-IBalanca"/></e:Body></e:Envelope>)";
  for (int i = 0; i < 20; ++i) {
    const auto soap = http.Post("/scripts/merak.exe/soap/IBalanca", gravex, "text/xml");
    ASSERT_TRUE(soap);
    EXPECT_EQ(soap->status, 200) << soap->body;
    EXPECT_NE(soap->body.find("  2,000 kg"), std::string::npos) << "reading " << i << ": " << soap->body;
  }
}

}  // namespace

namespace {

// The files mapped into process `pid` whose name holds `trecho`, once each.
std::set<std::string> mapeados(pid_t pid, const std::string& trecho) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> nomes;
  for (std::string linha; std::getline(maps, linha);)
    if (const auto i = linha.find('/'); i != std::string::npos && linha.find(trecho) != std::string::npos)
      nomes.insert(linha.substr(i));
  return nomes;
}

// Several scales under one service are instances of the one library it
// loaded: no copy of it in a temporary folder, its file mapped once.
TEST(ServicoBalancas, InstanciasDeUmaSoBibliotecaSemCopia) {
  tests::PastaTemporaria pasta;
  const auto temporaria = pasta / "tmp";
  std::filesystem::create_directories(temporaria);
  tests::ServicoRodando servico(pasta, {"--scales", "COM1,COM2,COM3", "--interval", "50"},
                                {{"TMPDIR", temporaria.string()}});
  httplib::Client http("127.0.0.1", servico.porta());
  // Every scale has read by then.
  nlohmann::json lista;
  for (int i = 0; i < 100; ++i) {
    const auto r = http.Get("/api/balancas");
    ASSERT_TRUE(r);
    lista = nlohmann::json::parse(r->body).at("scales");
    if (std::all_of(lista.begin(), lista.end(), [](const auto& b) { return !b.at("reading").is_null(); })) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(lista.size(), 3u) << lista.dump();
  const auto bibliotecas = mapeados(servico.processo().pid(), "libGravex");
  ASSERT_EQ(bibliotecas.size(), 1u) << [&] {
    std::string todas;
    for (const auto& b : bibliotecas) todas += b + "\n";
    return todas;
  }();
  EXPECT_EQ(bibliotecas.begin()->find("(deleted)"), std::string::npos) << *bibliotecas.begin();
  EXPECT_TRUE(std::filesystem::is_empty(temporaria));
}

// A library without the instance interface (the recording test double, as
// a foreign library would be): --scales is refused at start and says why;
// the configured scale alone is served as ever.
TEST(ServicoBalancas, BibliotecaSemInstanciasRecusaScalesEServeAConfigurada) {
  tests::PastaTemporaria pasta;
  const std::string falsa = std::string(GRAVEX_FAKES_DIR) + "/completa/libGravex.so";
  {
    tests::Processo recusado(GRAVEX_SERVICE,
                             {"--state", (pasta / "estado").string(), "--listen", "127.0.0.1:0", "--library", falsa,
                              "--scales", "COM1,COM2"},
                             {{"GRAVEX_CONF", tests::mapaSimulado(pasta).string()}});
    EXPECT_EQ(recusado.espera(), 1);
    const auto erros = recusado.erros();
    EXPECT_NE(erros.find("--scales: the scale library " + falsa + " has no instance interface"), std::string::npos)
        << erros;
  }
  tests::ServicoRodando servico(pasta, {"--library", falsa});
  httplib::Client http("127.0.0.1", servico.porta());
  const std::string gravex =
      R"(<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"><e:Body><b:Gravex xmlns:b="urn:Balanca-IBalanca"/></e:Body></e:Envelope>)";
  const auto soap = http.Post("/scripts/merak.exe/soap/IBalanca", gravex, "text/xml");
  ASSERT_TRUE(soap);
  EXPECT_EQ(soap->status, 200) << soap->body;
  EXPECT_NE(soap->body.find("1,234 kg"), std::string::npos) << soap->body;
}

}  // namespace
