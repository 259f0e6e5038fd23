// Several scales read at once: each on its own beat and its own instance of
// our libGravex.so, a silent or unplugged one beside scales that answer.
#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <future>
#include <tuple>
#include <thread>

#include "server/balancas/Balancas.h"
#include "tests/balancas/PtySilenciosa.h"
#include "tests/support/Emulador.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/support/Processo.h"

namespace {

using namespace server::balancas;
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
    LeituraDeBalanca l;
    l.conectada = true;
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
    LeituraDeBalanca l;
    l.conectada = conectada;
    l.peso = peso;
    return l;
  };
  const std::tuple<const char*, LeituraDeBalanca, Situacao> casos[] = {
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
  Balancas::Ajustes ajustes(std::vector<int> portas) {
    Balancas::Ajustes a;
    a.portas = std::move(portas);
    a.biblioteca = GRAVEX_BIBLIOTECA;
    a.intervalo = 50ms;
    return a;
  }
  tests::PastaTemporaria pasta;
  tests::Emulador emulador{{"--weight", "  12,345 kg", "--baud", "9600"}};
  tests::PtySilenciosa silenciosa;
};

TEST_F(Planta, CadaBalancaNoSeuPassoUmaSilenciosaNaoAtrasaAsOutras) {
  std::mutex guarda;
  std::map<int, int> ouvidas;
  Balancas balancas(ajustes({1, 2, 3, 4}));
  balancas.inscreve([&](const LeituraDeBalanca& l) {
    std::lock_guard trava(guarda);
    ++ouvidas[l.porta];
  });
  std::this_thread::sleep_for(2s);
  const auto um = balancas.ultimaDe(1), dois = balancas.ultimaDe(2), tres = balancas.ultimaDe(3),
             quatro = balancas.ultimaDe(4);
  ASSERT_TRUE(um && dois && tres && quatro);
  EXPECT_TRUE(um->conectada && !um->peso.empty()) << um->erro;
  EXPECT_EQ(dois->peso, "  12,345 kg") << dois->erro;
  EXPECT_FALSE(tres->conectada);
  EXPECT_NE(tres->erro.find("COM3"), std::string::npos) << tres->erro;
  EXPECT_TRUE(quatro->conectada && quatro->peso.empty() && quatro->erro.empty());
  EXPECT_NE(quatro->motivo, "");
  EXPECT_FALSE(balancas.ultimaDe(5));
  {
    std::lock_guard trava(guarda);
    // COM4 takes 400 ms a reading: at most 5 in 2 s. The others, 50 ms apart
    // on their own threads, are not held to its pace.
    EXPECT_LE(ouvidas[4], 6);
    EXPECT_GE(ouvidas[1], 4 * ouvidas[4]) << ouvidas[1] << " beside " << ouvidas[4];
    EXPECT_GE(ouvidas[2], 2 * ouvidas[4]) << ouvidas[2] << " beside " << ouvidas[4];
  }

  // As Modbus sees them.
  const auto m2 = balancas.ultima(2), m3 = balancas.ultima(3), m4 = balancas.ultima(4);
  ASSERT_TRUE(m2 && m3 && m4);
  EXPECT_EQ(m2->valor, 12345);
  EXPECT_EQ(m2->decimais, 3);
  EXPECT_EQ(m2->estado, 0);
  EXPECT_EQ(m3->estado, server::modbus::kDesconectada);
  EXPECT_EQ(m4->estado, server::modbus::kSemResposta);
  EXPECT_FALSE(balancas.ultima(7));
  EXPECT_FALSE(balancas.temComando(2, server::modbus::Comando::Tara));

  // And as Prometheus does: clean, and each gauge as the readings say.
  const auto texto = balancas.metricas();
  for (const char* linha : {"gravex_scale_connected{port=\"COM3\"} 0", "gravex_scale_connected{port=\"COM4\"} 1",
                            "gravex_scale_weight{port=\"COM2\"} 12.345",
                            "gravex_scale_state{port=\"COM2\",state=\"ok\"} 1",
                            "gravex_scale_state{port=\"COM4\",state=\"no-answer\"} 1"})
    EXPECT_NE(texto.find(linha), std::string::npos) << linha << "\n" << texto;
  const auto arquivo = pasta / "metricas.txt";
  tests::escreveArquivo(arquivo, texto);
  tests::Processo promtool("/bin/sh", {"-c", std::string(GRAVEX_PROMTOOL) + " check metrics < " + arquivo.string()});
  const auto saida = promtool.restoDaSaida();
  EXPECT_EQ(promtool.espera(), 0) << saida << promtool.erros();
}

TEST_F(Planta, PedidaLeAgoraUmaLeituraComecadaDepois) {
  auto a = ajustes({1, 4});
  a.intervalo = std::chrono::hours(1);  // no beat: only what is asked for
  Balancas balancas(a);
  std::this_thread::sleep_for(100ms);
  std::promise<LeituraDeBalanca> prometida;
  const auto pedida = std::chrono::steady_clock::now();
  ASSERT_TRUE(balancas.pedeProxima(1, [&](const LeituraDeBalanca& l) { prometida.set_value(l); }));
  auto futura = prometida.get_future();
  ASSERT_EQ(futura.wait_for(5s), std::future_status::ready) << "asked for, never read";
  const auto l = futura.get();
  EXPECT_GT(l.instante, pedida);
  EXPECT_EQ(l.seq, 2u);
  EXPECT_FALSE(l.peso.empty());
  EXPECT_FALSE(balancas.pedeProxima(2, [](const LeituraDeBalanca&) {}));
}

TEST_F(Planta, UmaPortaSoLidaPorUmaBalanca) {
  // Two instances of one library: COM2's port stays open in one while the
  // other reads COM1; neither sees the other's port, model or weight.
  Balancas balancas(ajustes({1, 2}));
  std::this_thread::sleep_for(700ms);
  const auto um = balancas.ultimaDe(1), dois = balancas.ultimaDe(2);
  ASSERT_TRUE(um && dois);
  EXPECT_NE(um->peso, "  12,345 kg");
  EXPECT_EQ(dois->peso, "  12,345 kg");
  EXPECT_GE(dois->seq, 3u);
}

}  // namespace
