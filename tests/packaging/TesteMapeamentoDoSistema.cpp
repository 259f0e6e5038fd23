// Which port mapping file libGravex.so reads: the computer's one only for
// users without their own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "gravexlib/Mapeamento.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/support/Processo.h"

namespace {

using gravexlib::arquivoDeMapeamento;

TEST(MapeamentoDoSistema, ValeSoSemArquivoDoUsuarioNemVariavel) {
  tests::PastaTemporaria pasta;
  const auto doSistema = pasta / "sistema.conf";
  const auto doUsuario = pasta / "Gravex.conf";
  unsetenv("GRAVEX_CONF");
  setenv("XDG_CONFIG_HOME", pasta.caminho().c_str(), 1);

  // Neither: the user's file is the one named (where to write one).
  EXPECT_EQ(arquivoDeMapeamento(doSistema), doUsuario);
  // Only the computer's.
  tests::escreveArquivo(doSistema, "COM1=sim\n");
  EXPECT_EQ(arquivoDeMapeamento(doSistema), doSistema);
  // The user's own wins.
  tests::escreveArquivo(doUsuario, "COM1=sim\n");
  EXPECT_EQ(arquivoDeMapeamento(doSistema), doUsuario);
  // And the variable wins over both, even naming a file that is not there.
  setenv("GRAVEX_CONF", (pasta / "outro.conf").c_str(), 1);
  EXPECT_EQ(arquivoDeMapeamento(doSistema), pasta / "outro.conf");
  unsetenv("GRAVEX_CONF");
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
