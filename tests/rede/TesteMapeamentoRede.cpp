// Ports mapped to network addresses, read through libGravex.so as programs
// read them: the emulator behind ser2net, raw and RFC 2217, with a protocol
// of its own; the connection dropped and the next reading connecting again.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/BibliotecaGravex.h"
#include "tests/support/Emulador.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/support/Ser2net.h"

namespace {

using tests::Ser2net;

class PortaDeRede : public ::testing::TestWithParam<Ser2net::Modo> {};

TEST_P(PortaDeRede, LeCaiEVolta) {
  if (!Ser2net::instalado()) GTEST_SKIP() << "ser2net is not installed";
  tests::PastaTemporaria pasta;
  tests::Emulador emulador({"--protocol", "command", "--weight", "1.250 kg", "--baud", "9600"});
  Ser2net servidor(pasta, emulador.caminho(), GetParam());
  const std::string linha = GetParam() == Ser2net::Modo::Rfc2217 ? " 9600 8N1" : "";
  pasta.mapeia("COM1=" + servidor.endereco() + linha + " protocol=command timeout=1000\n");
  tests::Gravex gravex(GRAVEX_LIB);
  gravex.modo(0);
  ASSERT_GT(gravex.abre("COM1"), 0) << gravex.motivo();
  EXPECT_EQ(gravex.le(), "1.250 kg") << gravex.motivo();
  EXPECT_EQ(gravex.le(), "1.250 kg") << gravex.motivo();

  servidor.para();
  EXPECT_EQ(gravex.le(), "");
  EXPECT_NE(gravex.motivo().find("dropped"), std::string::npos) << gravex.motivo();
  EXPECT_EQ(gravex.le(), "");  // still away: refused at once
  EXPECT_NE(gravex.motivo().find("connection refused"), std::string::npos) << gravex.motivo();

  servidor.inicia();
  EXPECT_EQ(gravex.le(), "1.250 kg") << gravex.motivo();
  gravex.fecha();
}

INSTANTIATE_TEST_SUITE_P(Modos, PortaDeRede, ::testing::Values(Ser2net::Modo::Cru, Ser2net::Modo::Rfc2217),
                         [](const auto& info) { return info.param == Ser2net::Modo::Cru ? "tcp" : "rfc2217"; });

}  // namespace
