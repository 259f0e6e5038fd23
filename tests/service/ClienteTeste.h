// A proxy bound to IBalanca, pointed at a fresh scripted service.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "IBalanca.h"
#include "tests/support/ServidorSoapTeste.h"
#include "THTTPRIO.h"

namespace teste {

// The message of the failure f raises, which must be an E.
template <class E = plataforma::Falha, class F>
std::string MensagemDe(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected failure type: " << e.what();
    return "";
  }
  ADD_FAILURE() << "the call did not fail";
  return "";
}

class ClienteTeste : public ::testing::Test {
 protected:
  void SetUp() override {
    NS_IBalanca::RegistraIBalanca();
    rio = std::make_unique<soap::THTTPRIO>();
    rio->SetURL(servidor.Url());
    ASSERT_EQ(rio->QueryInterface(balanca), soap::S_OK);
  }
  void TearDown() override {
    balanca.reset();
    EXPECT_EQ(rio->ReferenciasVivas(), 0);
    rio.reset();
  }

  ServidorSoapTeste servidor;
  std::unique_ptr<soap::THTTPRIO> rio;
  soap::ReferenciaContada<NS_IBalanca::IBalanca> balanca;
};

}  // namespace teste
