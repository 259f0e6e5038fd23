// A proxy bound to IBalanca, pointed at a fresh scripted service.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "service/IBalanca.h"
#include "tests/support/ServidorSoapTeste.h"
#include "service/THTTPRIO.h"

namespace tests {

// The message of the failure f raises, which must be an E.
template <class E = platform::Falha, class F>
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
    NS_IBalanca::registraIBalanca();
    rio = std::make_unique<service::THTTPRIO>();
    rio->defineUrl(servidor.Url());
    ASSERT_EQ(rio->QueryInterface(balanca), service::S_OK);
  }
  void TearDown() override {
    balanca.reset();
    EXPECT_EQ(rio->referenciasVivas(), 0);
    rio.reset();
  }

  ServidorSoapTeste servidor;
  std::unique_ptr<service::THTTPRIO> rio;
  service::ReferenciaContada<NS_IBalanca::IBalanca> balanca;
};

}  // namespace tests
