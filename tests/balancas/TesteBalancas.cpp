// Several scales read at once: each on its own beat and its own instance of
// our libGravex.so, a silent or unplugged one beside scales that answer.
#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <future>
#include <tuple>
#include <thread>

#include "server/LeitorDeBalanca.h"
#include "server/Leituras.h"
#include "server/OpcoesServico.h"
#include "server/Situacao.h"
#include "tests/balancas/PtySilenciosa.h"
#include "tests/support/Emulador.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/support/Processo.h"

namespace {

using namespace server;
using namespace std::chrono_literals;

TEST(BalancasLista, PortasPedidas) {
  gravexlib::Mapeamento mapa;
  // Lines 1 to 4 of a file, and a default that is no line of it.
  const std::tuple<const char*, bool, const char*, int> linhas[] = {
      {"COM1", true, "", 1}, {"COM2", false, "/dev/ttyUSB0", 2}, {"COM5", false, "/dev/ttyUSB1", 3},
      {"LPT1", false, "/dev/lp0", 4}, {"COM7", false, "/dev/ttyS6", 0}};
  for (const auto& [nome, simulada, dispositivo, linha] : linhas) {
    auto& d = mapa.portas[nome];
    d.simulada = simulada;
    d.dispositivo = dispositivo;
    d.linhaDoArquivo = linha;
  }
  const std::pair<const char*, std::vector<int>> casos[] = {
      {"COM3", {3}}, {"COM3,COM1,COM3", {1, 3}}, {"all", {1, 2, 5}}, {"COM255", {255}}};
  for (const auto& [lista, portas] : casos) EXPECT_EQ(portasPedidas(lista, mapa, 1), portas) << lista;
  // "all": the configured port even when simulated; a simulated one otherwise not.
  EXPECT_EQ(portasPedidas("all", mapa, 4), (std::vector<int>{2, 4, 5}));
  for (const char* ruim : {"", "COM0", "COM256", "COM", "COM1,", "ttyS0", "com1", "COM1 ,COM2", "COM-1"})
    EXPECT_THROW(portasPedidas(ruim, mapa, 1), std::invalid_argument) << ruim;
}

TEST(BalancasLista, NumeroDoPeso) {
  const std::pair<const char*, std::optional<Numero>> casos[] = {
      {"12,5 kg", Numero{125, 1}}, {"  -0.250 kg", Numero{-250, 3}}, {"P007", Numero{7, 0}},
      {"1.250 kg instável", Numero{1250, 3}}, {"12. kg", Numero{12, 0}}, {"2147483647", Numero{INT32_MAX, 0}},
      {"-2147483648", Numero{INT32_MIN, 0}}, {"2147483648", std::nullopt}, {"99999999999", std::nullopt},
      {"", std::nullopt}, {"IIIII", std::nullopt}, {"sobrecarga", std::nullopt}};
  for (const auto& [texto, numero] : casos) EXPECT_EQ(numeroDoPeso(texto), numero) << texto;
}

// Every state of a typed reading, and the text of a library without them,
// as a PLC's bits and the gauges' state.
TEST(BalancasLista, SituacaoDaLeitura) {
  using namespace server::modbus;
  const auto tipada = [](int32_t estado, std::optional<int64_t> valor, int32_t casas, int32_t estavel) {
    LeituraTomada l;
    l.resultado = ResultadoLeitura::Peso;
    l.peso = "texto 9,9";
    GravexLeituraTipada t{};
    t.tamanho = sizeof t;
    t.estado = estado;
    t.temValor = valor.has_value();
    t.valor = valor.value_or(0);
    t.casas = casas;
    t.estavel = estavel;
    l.tipada = t;
    return l;
  };
  const auto texto = [](const char* peso, bool conectada = true) {
    LeituraTomada l;
    l.resultado = !conectada ? ResultadoLeitura::PortaFechada : *peso ? ResultadoLeitura::Peso : ResultadoLeitura::Vazio;
    l.peso = peso;
    return l;
  };
  const std::tuple<const char*, LeituraTomada, Situacao> casos[] = {
      {"stable", tipada(GRAVEX_ESTADO_OK, 1250, 3, 1), {Numero{1250, 3}, kEstavel, "ok"}},
      {"stability not told", tipada(GRAVEX_ESTADO_OK, 1250, 3, -1), {Numero{1250, 3}, 0, "ok"}},
      {"no typed number: the text's", tipada(GRAVEX_ESTADO_OK, std::nullopt, 0, -1), {Numero{99, 1}, 0, "ok"}},
      {"moving", tipada(GRAVEX_ESTADO_INSTAVEL, 1300, 3, 0), {Numero{1300, 3}, 0, "unstable"}},
      {"busy, no value", tipada(GRAVEX_ESTADO_INSTAVEL, std::nullopt, 0, 0), {std::nullopt, 0, "unstable"}},
      {"negative", tipada(GRAVEX_ESTADO_NEGATIVO, -250, 3, 1), {Numero{-250, 3}, kNegativo | kEstavel, "negative"}},
      {"overload: its number is not the weight", tipada(GRAVEX_ESTADO_SOBRECARGA, 99999, 3, -1), {std::nullopt, kSobrecarga, "overload"}},
      {"underload", tipada(GRAVEX_ESTADO_SUBCARGA, std::nullopt, 0, -1), {std::nullopt, kSubcarga, "underload"}},
      {"no answer", tipada(GRAVEX_ESTADO_SEM_RESPOSTA, std::nullopt, 0, -1), {std::nullopt, kSemResposta, "no-answer"}},
      {"garbled", tipada(GRAVEX_ESTADO_ILEGIVEL, std::nullopt, 0, -1), {std::nullopt, kSemResposta, "garbled"}},
      {"unknown state", tipada(42, 5, 0, 1), {std::nullopt, kSemResposta, "garbled"}},
      {"device gone", tipada(GRAVEX_ESTADO_DESCONECTADA, std::nullopt, 0, -1), {std::nullopt, kDesconectada, "disconnected"}},
      {"too large for 32 bits", tipada(GRAVEX_ESTADO_OK, int64_t{1} << 40, 3, 1), {std::nullopt, kSobrecarga, "overload"}},
      {"text: a number", texto("  12,345 kg"), {Numero{12345, 3}, 0, "ok"}},
      {"text: empty", texto(""), {std::nullopt, kSemResposta, "no-answer"}},
      {"text: no number", texto("IIIII"), {std::nullopt, kSemResposta, "garbled"}},
      {"port did not open", texto("", false), {std::nullopt, kDesconectada, "disconnected"}}};
  for (const auto& [caso, leitura, situacao] : casos) EXPECT_EQ(situacaoDe(leitura), situacao) << caso;
}


class Planta : public ::testing::Test {
 protected:
  // COM1 simulated, COM2 the emulator at 9600 baud, COM3 unplugged, COM4
  // silent with a 400 ms timeout.
  Planta() {
    pasta.mapeia("COM1=sim\nCOM2=" + emulador.caminho() + " 9600 8N1 timeout=1000\nCOM3=" +
                 (pasta / "nada").string() + " 9600 8N1\nCOM4=" + silenciosa.caminho + " 9600 8N1 timeout=400\n");
  }
  // Each port on its own instance of the library, as gravex-service adds them.
  void adiciona(std::vector<int> portas, std::chrono::milliseconds intervalo = 50ms) {
    biblioteca.prepara();
    for (const int p : portas)
      leituras.adicionaPorta(p, fonteDe(biblioteca.leitorNovo(), "COM" + std::to_string(p)), intervalo);
  }
  BibliotecaDeBalancas biblioteca{GRAVEX_BIBLIOTECA, {}};
  tests::PastaTemporaria pasta;
  tests::Emulador emulador{{"--weight", "  12,345 kg", "--baud", "9600"}};
  tests::PtySilenciosa silenciosa;
  Metricas metricas;
  Leituras leituras{metricas};
};

TEST_F(Planta, CadaBalancaNoSeuPassoUmaSilenciosaNaoAtrasaAsOutras) {
  std::mutex guarda;
  std::map<std::string, int> ouvidas;
  // The readings end before what the watchers write to.
  const std::shared_ptr<void> paraAntes(nullptr, [&](void*) { leituras.para(); });
  adiciona({1, 2, 3, 4});
  for (const char* porta : {"COM1", "COM2", "COM3", "COM4"})
    leituras.inscreve(
        50ms,
        [&](std::shared_ptr<const LeituraTomada> l) {
          std::lock_guard trava(guarda);
          ++ouvidas[l->porta];
        },
        porta);
  std::this_thread::sleep_for(2s);
  const auto um = leituras.ultima("COM1"), dois = leituras.ultima("COM2"), tres = leituras.ultima("COM3"),
             quatro = leituras.ultima("COM4");
  ASSERT_TRUE(um && dois && tres && quatro);
  EXPECT_TRUE(um->conectada() && !um->peso.empty()) << um->erro;
  EXPECT_EQ(dois->peso, "  12,345 kg") << dois->erro;
  EXPECT_FALSE(tres->conectada());
  EXPECT_NE(tres->erro.find("COM3"), std::string::npos) << tres->erro;
  EXPECT_TRUE(quatro->conectada() && quatro->peso.empty() && quatro->erro.empty());
  EXPECT_NE(quatro->motivo, "");
  EXPECT_FALSE(leituras.ultima("COM5"));
  {
    std::lock_guard trava(guarda);
    // COM4 takes 400 ms a reading: at most 5 in 2 s. The others, 50 ms apart
    // on their own threads, are not held to its pace.
    EXPECT_LE(ouvidas["COM4"], 6);
    EXPECT_GE(ouvidas["COM1"], 4 * ouvidas["COM4"]) << ouvidas["COM1"] << " beside " << ouvidas["COM4"];
    EXPECT_GE(ouvidas["COM2"], 2 * ouvidas["COM4"]) << ouvidas["COM2"] << " beside " << ouvidas["COM4"];
  }

  // As Modbus sees them.
  const auto m2 = leituras.ultima(2), m3 = leituras.ultima(3), m4 = leituras.ultima(4);
  ASSERT_TRUE(m2 && m3 && m4);
  EXPECT_EQ(m2->valor, 12345);
  EXPECT_EQ(m2->decimais, 3);
  EXPECT_EQ(m2->estado, 0);
  EXPECT_EQ(m3->estado, server::modbus::kDesconectada);
  EXPECT_EQ(m4->estado, server::modbus::kSemResposta);
  EXPECT_FALSE(leituras.ultima(7));
  EXPECT_FALSE(leituras.temComando(2, server::modbus::Comando::Tara));

  // And as Prometheus does: clean, and each gauge and count as the readings say.
  MedidasDoMomento agora;
  agora.balancas = leituras.medidas();
  const auto texto = metricas.texto(amostrasDo(agora));
  for (const char* linha : {"gravex_scale_connected{port=\"COM3\"} 0", "gravex_scale_connected{port=\"COM4\"} 1",
                            "gravex_scale_weight{port=\"COM2\"} 12.345",
                            "gravex_scale_state{port=\"COM2\",state=\"ok\"} 1",
                            "gravex_scale_state{port=\"COM4\",state=\"no-answer\"} 1",
                            "gravex_readings_by_state_total{port=\"COM2\",state=\"disconnected\"} 0",
                            "gravex_readings_by_state_total{port=\"COM4\",state=\"ok\"} 0"})
    EXPECT_NE(texto.find(linha), std::string::npos) << linha << "\n" << texto;
  const auto arquivo = pasta / "metricas.txt";
  tests::escreveArquivo(arquivo, texto);
  tests::Processo promtool("/bin/sh", {"-c", std::string(GRAVEX_PROMTOOL) + " check metrics < " + arquivo.string()});
  const auto saida = promtool.restoDaSaida();
  EXPECT_EQ(promtool.espera(), 0) << saida << promtool.erros();
  // Every reading counted once by its state, whoever watched it.
  const auto contadas = [&](const std::string& serie) {
    const auto i = texto.find(serie + " ");
    return i == std::string::npos ? -1 : std::stol(texto.substr(i + serie.size() + 1));
  };
  EXPECT_GE(contadas("gravex_readings_by_state_total{port=\"COM3\",state=\"disconnected\"}"), 10) << texto;
  EXPECT_EQ(contadas("gravex_readings_by_state_total{port=\"COM2\",state=\"ok\"}"),
            contadas("gravex_readings_total{port=\"COM2\",outcome=\"weight\"}"));
}

TEST_F(Planta, PedidaLeAgoraUmaLeituraComecadaDepois) {
  adiciona({1, 4}, std::chrono::hours(1));  // one reading at once, then no beat: only what is asked for
  std::this_thread::sleep_for(100ms);
  std::promise<std::shared_ptr<const LeituraTomada>> prometida;
  const auto pedida = std::chrono::steady_clock::now();
  leituras.pede([&](std::shared_ptr<const LeituraTomada> l) { prometida.set_value(l); }, false, "COM1");
  auto futura = prometida.get_future();
  ASSERT_EQ(futura.wait_for(5s), std::future_status::ready) << "asked for, never read";
  const auto l = futura.get();
  EXPECT_GT(l->fim, pedida);
  EXPECT_EQ(l->seq, 2u);
  EXPECT_FALSE(l->peso.empty());
  leituras.pede([](auto) { ADD_FAILURE() << "COM2 is not read here"; }, false, "COM2");
}

// Two instances of the one loaded library read two scales independently:
// each its own model, port, reading and reason, and neither is the library's
// own state (the five functions), which has no port open.
TEST_F(Planta, DuasInstanciasDeUmaBibliotecaNumProcesso) {
  auto biblioteca = platform::BalancaLocal::vincula(GRAVEX_BIBLIOTECA, {});
  ASSERT_TRUE(biblioteca.temInstancias());
  auto a = biblioteca.novaInstancia(), b = biblioteca.novaInstancia();
  // A: the simulated scale with a model whose frame carries the status
  // ("ST,GS,..."); B: the emulator, model 0.
  a.abrePorta("COM1", 3, 1);
  b.abrePorta("COM2", 0, 0);
  for (int vez = 0; vez < 3; ++vez) {
    EXPECT_FALSE(a.lePorta().empty());
    const auto tipada = a.leituraTipada();
    ASSERT_TRUE(tipada);
    const std::string bruto(reinterpret_cast<const char*>(tipada->bruto), static_cast<size_t>(tipada->tamanhoBruto));
    EXPECT_NE(bruto.find(",GS,"), std::string::npos) << bruto;
    EXPECT_EQ(b.lePorta(), "  12,345 kg") << b.motivo();
  }
  // B fails to open an unplugged port: its reason, not A's; A reads on.
  EXPECT_THROW(b.abrePorta("COM3", 0, 0), platform::PortaNaoAbriu);
  EXPECT_NE(b.motivo(), "");
  EXPECT_FALSE(a.lePorta().empty());
  EXPECT_EQ(a.motivo(), "");
  // The library's own state saw none of it.
  EXPECT_EQ(biblioteca.lePorta(), "");
  EXPECT_NE(biblioteca.motivo().find("no port is open"), std::string::npos) << biblioteca.motivo();
  a.fechaPorta();
  EXPECT_EQ(a.lePorta(), "");
  EXPECT_EQ(b.lePorta(), "") << "B's port closed when it failed to open another";
}

TEST_F(Planta, UmaPortaSoLidaPorUmaBalanca) {
  // Two instances of one library: COM2's port stays open in one while the
  // other reads COM1; neither sees the other's port, model or weight.
  adiciona({1, 2});
  std::this_thread::sleep_for(700ms);
  const auto um = leituras.ultima("COM1"), dois = leituras.ultima("COM2");
  ASSERT_TRUE(um && dois);
  EXPECT_NE(um->peso, "  12,345 kg");
  EXPECT_EQ(dois->peso, "  12,345 kg");
  EXPECT_GE(dois->seq, 3u);
}

}  // namespace
