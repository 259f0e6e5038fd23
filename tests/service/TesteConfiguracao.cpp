#include <gtest/gtest.h>

#include "service/Configuracao.h"

using NS_IBalanca::desempacotaConfiguracao;
using NS_IBalanca::empacotaConfiguracao;

TEST(Configuracao, EmpacotaEDesempacotaSemMascaraNemVerificacao) {
  struct Caso {
    int32_t porta, modelo, modo, palavra;
  };
  // Valid fields, then the words a list with no selection (-1) produces.
  for (auto c : {Caso{2, 4, 1, 41}, Caso{7, 6, 1, 125}, Caso{0, 0, 0, 0}, Caso{2, 5, 1, 43},
                 Caso{1, -1, -1, 13}, Caso{1, -1, 1, 15}, Caso{-1, -1, -1, -19}}) {
    SCOPED_TRACE(c.palavra);
    EXPECT_EQ(empacotaConfiguracao(c.porta, c.modelo, c.modo), c.palavra);
  }
  struct Campos {
    int32_t palavra, porta, modelo, modo;
  };
  // 14: model field 7; 128: port field 8; negative words keep their sign in the port.
  for (auto c : {Campos{41, 2, 4, 1}, Campos{125, 7, 6, 1}, Campos{0, 0, 0, 0}, Campos{14, 0, 7, 0},
                 Campos{128, 8, 0, 0}, Campos{-16, -1, 0, 0}, Campos{-1, -1, 7, 1},
                 Campos{INT32_MIN, -(1 << 27), 0, 0}}) {
    SCOPED_TRACE(c.palavra);
    auto campos = desempacotaConfiguracao(c.palavra);
    EXPECT_EQ(campos.porta, c.porta);
    EXPECT_EQ(campos.modelo, c.modelo);
    EXPECT_EQ(campos.modo, c.modo);
  }
}

TEST(Configuracao, CamposForaDasListasNaoEstouram) {
  // Plain 32-bit arithmetic, whatever goes in (no overflow trap under UBSan).
  EXPECT_EQ(empacotaConfiguracao(INT32_MAX, 0, 0), -16);
  EXPECT_EQ(empacotaConfiguracao(1 << 27, 0, 0), INT32_MIN);
}
