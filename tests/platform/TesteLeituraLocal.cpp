// The Local reading over the recording fake scale library: the two orders,
// and calls that raise objects whose classes live in the library.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/Erros.h"
#include "platform/LeituraLocal.h"

namespace {

using platform::OrdemDaLeitura;

class LeituraLocal : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string modelo = (std::filesystem::temp_directory_path() / "leitura-XXXXXX").string();
    ASSERT_NE(mkdtemp(modelo.data()), nullptr);
    pasta_ = modelo;
    setenv("FAKE_GRAVEX_LOG", (pasta_ / "chamadas.log").c_str(), 1);
    unsetenv("FAKE_GRAVEX_ABRE");
    unsetenv("FAKE_GRAVEX_PESO");
    unsetenv("FAKE_GRAVEX_LANCA");
  }
  void TearDown() override {
    std::filesystem::remove_all(pasta_);
    unsetenv("FAKE_GRAVEX_LANCA");
  }

  std::string chamadas() const {
    std::ifstream f(pasta_ / "chamadas.log");
    std::ostringstream texto;
    texto << f.rdbuf();
    return texto.str();
  }
  void esqueceChamadas() const { std::filesystem::remove(pasta_ / "chamadas.log"); }

  std::filesystem::path pasta_;
};

platform::BalancaLocal falsa() {
  return platform::BalancaLocal::vincula(std::string(GRAVEX_FAKES_DIR) + "/completa/libGravex.so", {});
}

constexpr const char* kAteAbrir = "_AlteraModeloBalanca 3\n_AlteraModoOperacao 1\n_AbrePortaSerial \"COM2\"\n";
const std::string kCinco = std::string(kAteAbrir) + "_Gravex\n_FechaPortaSerial\n";

TEST_F(LeituraLocal, PortaQueNaoAbreSoAOrdemConferidaParaALeitura) {
  setenv("FAKE_GRAVEX_ABRE", "0", 1);
  auto balanca = falsa();
  EXPECT_EQ(balanca.le("COM2", 3, 1, OrdemDaLeitura::TodasAsChamadas), "1,234 kg");
  EXPECT_EQ(chamadas(), kCinco);

  esqueceChamadas();
  try {
    balanca.le("COM2", 3, 1, OrdemDaLeitura::Conferida);
    ADD_FAILURE() << "the reading went on";
  } catch (const platform::Falha& falha) {
    // The fake cannot say why: no reason follows the port.
    EXPECT_STREQ(falha.what(), "Could not open the serial port COM2");
  }
  EXPECT_EQ(chamadas(), kAteAbrir);
}

// Whatever a call raises arrives as our own Falha, whose text is a copy:
// it is still readable once the library is released.
TEST_F(LeituraLocal, OQueABibliotecaLancaViraNossaFalha) {
  struct Caso {
    const char* lanca;
    OrdemDaLeitura ordem;
    const char* mensagem;
    std::string chamadas;
    const char* lido;
  };
  const char* dela = "A balança falsa falhou";
  const char* desconhecida = "Unknown failure in the scale library";
  const Caso casos[] = {
      {"_AbrePortaSerial", OrdemDaLeitura::Conferida, dela, kAteAbrir, "nada"},
      // The port was opened: it is closed all the same.
      {"_Gravex:outra", OrdemDaLeitura::Conferida, desconhecida, kCinco, "nada"},
      {"_Gravex", OrdemDaLeitura::TodasAsChamadas, dela, kCinco, "nada"},
      // The weight is handed on before the port is closed.
      {"_FechaPortaSerial:outra", OrdemDaLeitura::TodasAsChamadas, desconhecida, kCinco, "1,234 kg"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.lanca);
    esqueceChamadas();
    setenv("FAKE_GRAVEX_LANCA", caso.lanca, 1);
    std::string lido = "nada";
    std::optional<platform::Falha> falha;
    {
      auto balanca = falsa();
      try {
        balanca.le("COM2", 3, 1, caso.ordem, [&](const std::string& peso) { lido = peso; });
      } catch (const platform::Falha& f) {
        falha = f;
      }
    }
    ASSERT_TRUE(falha);
    EXPECT_STREQ(falha->what(), caso.mensagem);
    EXPECT_EQ(chamadas(), caso.chamadas);
    EXPECT_EQ(lido, caso.lido);
  }
}

}  // namespace
