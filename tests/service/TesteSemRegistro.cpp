#include <gtest/gtest.h>

#include "IBalanca.h"
#include "THTTPRIO.h"

// Nothing in this process registers IBalanca.
TEST(SemRegistro, QueryInterfaceRecusaEDeixaAReferenciaComoEstava) {
  soap::THTTPRIO rio;
  rio.SetURL("http://127.0.0.1:9/soap");
  void* antes = reinterpret_cast<void*>(0x1);
  void* saida = antes;
  EXPECT_EQ(rio.QueryInterface(NS_IBalanca::IBalanca::IID, &saida), soap::E_NOINTERFACE);
  EXPECT_EQ(saida, antes);
  soap::ReferenciaContada<NS_IBalanca::IBalanca> balanca;
  EXPECT_EQ(rio.QueryInterface(balanca), soap::E_NOINTERFACE);
  EXPECT_FALSE(balanca);
  EXPECT_EQ(rio.ReferenciasVivas(), 0);

  // Registered afterwards, the same proxy hands the interface out.
  NS_IBalanca::RegistraIBalanca();
  EXPECT_EQ(rio.QueryInterface(balanca), soap::S_OK);
  EXPECT_EQ(rio.ReferenciasVivas(), 1);
}
