// The simulated scale behind our libGravex.so, through its five exports as
// a program binds them.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/Biblioteca.h"
#include "platform/FuncoesGravex.h"
#include "gravexlib/Simulada.h"
#include "scale/GravexExtensoes.h"
#include "tests/support/BibliotecaGravex.h"
#include "tests/support/PastaTemporaria.h"

namespace {

using namespace std::chrono;

class BibliotecaSimulada : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ports mapped to the simulated scale explicitly, whatever the default.
    pasta.mapeia("COM1=sim\nCOM2=sim\nCOM3=sim\nCOM4=sim\nCOM5=sim\nCOM6=sim\nCOM7=sim\nCOM8=sim\n");
    biblioteca = platform::Biblioteca::vincula(GRAVEX_BIN_DIR, "libGravex.so");
    ASSERT_TRUE(biblioteca);
    f = platform::procuraFuncoesGravex(*biblioteca);
  }
  tests::PastaTemporaria pasta;
  std::optional<platform::Biblioteca> biblioteca;
  platform::FuncoesGravex f{};
};

TEST_F(BibliotecaSimulada, AbreSoCOM1aCOM8) {
  for (const char* porta : {"COM1", "COM8"}) {
    EXPECT_GT(f.AbrePortaSerial(porta), 0) << porta;
    f.FechaPortaSerial();
  }
  for (const char* porta : {"COM0", "COM9", "", "com1", "COM10"}) EXPECT_EQ(f.AbrePortaSerial(porta), 0) << porta;
}

TEST_F(BibliotecaSimulada, ForaDeOrdemNuncaQuebra) {
  // Read and close with no port open, close twice, a second open.
  EXPECT_STREQ(f.Gravex(), "");
  f.FechaPortaSerial();
  f.FechaPortaSerial();
  EXPECT_GT(f.AbrePortaSerial("COM2"), 0);
  EXPECT_GT(f.AbrePortaSerial("COM3"), 0);
  EXPECT_STRNE(f.Gravex(), "");
  f.FechaPortaSerial();
  EXPECT_STREQ(f.Gravex(), "");
}

// The opening for a reading that must not wait: the simulated scale opens
// as with _AbrePortaSerial; a device, an unknown name, or a device path is
// neither opened nor tried, and the port open before stays open.
TEST_F(BibliotecaSimulada, SemEsperaAbreSoABalancaSimulada) {
  pasta.mapeia("COM1=sim\nCOM2=" + (pasta / "nao-existe").string() + " 9600 8N1\n");
  const auto abre =
      reinterpret_cast<scale::TGravexAbreSemEspera>(biblioteca->procura(scale::kNomeGravexAbreSemEspera));
  const auto motivo = reinterpret_cast<scale::TGravexMotivo>(biblioteca->procura(scale::kNomeGravexMotivo));
  ASSERT_TRUE(abre && motivo);
  ASSERT_EQ(f.AbrePortaSerial("COM2"), 0);
  const std::string porQue = motivo();
  ASSERT_NE(porQue, "");
  for (const char* porta : {"COM2", "COM9", "", "/dev/null"}) {
    EXPECT_EQ(abre(porta), 0) << porta;
    EXPECT_EQ(motivo(), porQue) << porta << ": not tried, so no new reason";
  }
  ASSERT_EQ(abre("COM1"), 1);
  EXPECT_EQ(motivo(), std::string());
  EXPECT_EQ(abre("COM2"), 0);
  EXPECT_STRNE(f.Gravex(), "") << "COM1 is still the open port";
  f.FechaPortaSerial();
  EXPECT_STREQ(f.Gravex(), "");
}

TEST_F(BibliotecaSimulada, TextoCurtoOuLongoConformeOModelo) {
  for (int modelo = 0; modelo < 7; ++modelo) {
    f.AlteraModeloBalanca(modelo);
    f.AlteraModoOperacao(0);
    ASSERT_GT(f.AbrePortaSerial("COM1"), 0);
    const std::string peso = f.Gravex();
    f.FechaPortaSerial();
    if (modelo <= 2)
      EXPECT_TRUE(std::regex_match(peso, std::regex(R"( *\d+\.\d{3} kg)"))) << peso;
    else
      EXPECT_TRUE(std::regex_match(peso, std::regex(R"((ST|US),GS,\+\d+\.\d{3}kg .*)"))) << peso;
  }
}

// The typed reading through GravexLeitura, as every program gets its state:
// a valid weight in kg whose number is the one the text shows.
TEST_F(BibliotecaSimulada, LeituraTipadaComOPesoDoTexto) {
  tests::Gravex gravex(std::filesystem::path(GRAVEX_BIN_DIR) / "libGravex.so");
  for (const int modelo : {0, 3}) {
    gravex.modelo(modelo);
    ASSERT_GT(gravex.abre("COM2"), 0);
    const std::string peso = gravex.le();
    GravexLeituraTipada t;
    ASSERT_EQ(gravex.leitura(t), 1) << modelo;
    gravex.fecha();
    EXPECT_EQ(t.estado, GRAVEX_ESTADO_OK) << peso;
    EXPECT_EQ(t.temValor, 1);
    EXPECT_EQ(t.casas, 3);
    EXPECT_STREQ(t.unidade, "kg");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.bruto), static_cast<std::size_t>(t.tamanhoBruto)), peso);
    // The number the text shows: the first one, or the one after "GS,".
    const std::string numero = modelo == 0 ? peso : peso.substr(peso.find(',', 3) + 1);
    EXPECT_EQ(t.valor, std::llround(std::stod(numero) * 1000)) << peso;
    if (modelo == 0) EXPECT_TRUE(t.estavel == 0 || t.estavel == 1) << t.estavel;
    else EXPECT_EQ(t.estavel, peso.rfind("ST,", 0) == 0 ? 1 : 0) << peso;
  }
}

TEST(PesoSimulado, AcomodaEDepoisMudaPouco) {
  const auto inicio = system_clock::time_point(seconds(1'800'000'010 / 30 * 30));
  auto valor = [&](milliseconds depois) {
    return std::stod(gravexlib::pesoSimulado(0, 0, inicio + depois));
  };
  const double assentado = valor(seconds(10));
  // Settled readings stay within a few grams of each other.
  for (int s = 6; s < 29; ++s) EXPECT_NEAR(valor(seconds(s)), assentado, 0.005) << s;
  // Right after the load goes on it is still moving.
  EXPECT_GT(std::abs(valor(milliseconds(0)) - assentado), 0.005);
  // Moving while it settles, stable after; a valid weight all along.
  for (const auto& [depois, estavel] : {std::pair{milliseconds(0), false}, std::pair{milliseconds(10'000), true}}) {
    const auto l = gravexlib::leituraSimulada(0, 0, inicio + depois);
    EXPECT_EQ(l.estavel, estavel) << depois.count();
    EXPECT_EQ(l.estado, protocolos::Estado::Ok);
  }
  // The next load differs (different period).
  EXPECT_NE(gravexlib::pesoSimulado(0, 0, inicio + seconds(40)), gravexlib::pesoSimulado(0, 0, inicio + seconds(10)));
}

}  // namespace
