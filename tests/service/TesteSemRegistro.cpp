#include <gtest/gtest.h>

#include "service/IBalanca.h"
#include "service/THTTPRIO.h"

// Nothing in this process registers IBalanca.
TEST(SemRegistro, QueryInterfaceRecusaEDeixaAReferenciaComoEstava) {
  service::THTTPRIO rio;
  rio.defineUrl("http://127.0.0.1:9/soap");
  void* antes = reinterpret_cast<void*>(0x1);
  void* saida = antes;
  EXPECT_EQ(rio.QueryInterface(NS_IBalanca::IBalanca::IID, &saida), service::E_NOINTERFACE);
  EXPECT_EQ(saida, antes);
  service::ReferenciaContada<NS_IBalanca::IBalanca> balanca;
  EXPECT_EQ(rio.QueryInterface(balanca), service::E_NOINTERFACE);
  EXPECT_FALSE(balanca);
  EXPECT_EQ(rio.referenciasVivas(), 0);

  // Registered afterwards, the same proxy hands the interface out.
  NS_IBalanca::registraIBalanca();
  EXPECT_EQ(rio.QueryInterface(balanca), service::S_OK);
  EXPECT_EQ(rio.referenciasVivas(), 1);
}
