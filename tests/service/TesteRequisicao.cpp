#include <gtest/gtest.h>

#include "tests/service/ClienteTeste.h"

namespace {

const std::string kAbertura =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
    "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">";
const std::string kFecho = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

std::string Bruta(const std::string& porta, const std::string& operacao, const std::string& corpo) {
  return "POST /scripts/merak.exe/soap/IBalanca HTTP/1.1\r\n"
         "Host: 127.0.0.1:" + porta + "\r\n"
         "User-Agent: Borland SOAP 1.1\r\n"
         "Accept: text/xml\r\n"
         "SOAPAction: \"urn:Balanca-IBalanca#" + operacao + "\"\r\n"
         "Content-Type: text/xml\r\n"
         "Connection: Keep-Alive\r\n"
         "Content-Length: " + std::to_string(corpo.size()) + "\r\n"
         "\r\n" + corpo;
}

class Requisicao : public tests::ClienteTeste {};

}  // namespace

TEST_F(Requisicao, BytesExatosDasTresOperacoes) {
  servidor.DefineConfiguracao(41);
  EXPECT_EQ(balanca->LeConfiguracao(), 41);
  balanca->AlteraConfiguracao(41);
  balanca->AlteraConfiguracao(-16);
  EXPECT_EQ(servidor.Configuracao(), -16);
  EXPECT_EQ(balanca->Gravex(), "12,345");

  const std::string porta = std::to_string(servidor.Porta());
  auto requisicoes = servidor.Requisicoes();
  ASSERT_EQ(requisicoes.size(), 4u);
  EXPECT_EQ(requisicoes[0].bruta,
            Bruta(porta, "LeConfiguracao",
                  kAbertura + "<NS1:LeConfiguracao xmlns:NS1=\"urn:Balanca-IBalanca\"/>" + kFecho));
  EXPECT_EQ(requisicoes[1].bruta,
            Bruta(porta, "AlteraConfiguracao",
                  kAbertura +
                      "<NS1:AlteraConfiguracao xmlns:NS1=\"urn:Balanca-IBalanca\">"
                      "<Configuracao xsi:type=\"xsd:int\">41</Configuracao>"
                      "</NS1:AlteraConfiguracao>" +
                      kFecho));
  EXPECT_EQ(requisicoes[2].corpo, kAbertura +
                                      "<NS1:AlteraConfiguracao xmlns:NS1=\"urn:Balanca-IBalanca\">"
                                      "<Configuracao xsi:type=\"xsd:int\">-16</Configuracao>"
                                      "</NS1:AlteraConfiguracao>" +
                                      kFecho);
  EXPECT_EQ(requisicoes[3].bruta,
            Bruta(porta, "Gravex", kAbertura + "<NS1:Gravex xmlns:NS1=\"urn:Balanca-IBalanca\"/>" + kFecho));
}

TEST_F(Requisicao, ContentTypeComCharsetSoQuandoPedido) {
  rio->HTTPWebNode.UseUTF8InHeader = true;
  rio->HTTPWebNode.Agent = "Outro agente";
  balanca->Gravex();
  auto r = servidor.Requisicoes().back();
  EXPECT_EQ(r.cabecalhos.find("Content-Type")->second, "text/xml; charset=utf-8");
  EXPECT_EQ(r.cabecalhos.find("User-Agent")->second, "Outro agente");
}
