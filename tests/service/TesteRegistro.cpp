#include <gtest/gtest.h>

#include "service/IBalanca.h"

using NS_IBalanca::IBalanca;

TEST(Registro, EntradaDeIBalancaComSeusNomesSoap) {
  NS_IBalanca::registraIBalanca();
  NS_IBalanca::registraIBalanca();  // once more at start changes nothing

  auto entrada = service::registroDeInvocaveis().entrada(IBalanca::IID);
  ASSERT_TRUE(entrada);
  EXPECT_EQ(entrada->espacoDeNomes, "urn:Balanca-IBalanca");
  EXPECT_EQ(entrada->codificacaoWsdl, "");
  EXPECT_EQ(entrada->acaoSoapPadrao, "urn:Balanca-IBalanca#%operationName%");

  const auto& tipo = entrada->tipo;
  EXPECT_EQ(tipo.nome, "IBalanca");
  EXPECT_EQ(tipo.base, "IInvokable");
  EXPECT_EQ(tipo.iid.Texto(), "{3985CFE4-68A7-CEE1-B42B-9E47F0A110ED}");
  ASSERT_EQ(tipo.operacoes.size(), 3u);
  EXPECT_EQ(tipo.operacoes[0].nome, "LeConfiguracao");
  EXPECT_TRUE(tipo.operacoes[0].parametros.empty());
  EXPECT_EQ(tipo.operacoes[0].resultado, service::Tipo::Inteiro);
  EXPECT_EQ(tipo.operacoes[1].nome, "AlteraConfiguracao");
  ASSERT_EQ(tipo.operacoes[1].parametros.size(), 1u);
  EXPECT_EQ(tipo.operacoes[1].parametros[0].nome, "Configuracao");
  EXPECT_EQ(tipo.operacoes[1].parametros[0].tipo, service::Tipo::Inteiro);
  EXPECT_EQ(tipo.operacoes[1].resultado, service::Tipo::Nenhum);
  EXPECT_EQ(tipo.operacoes[2].nome, "Gravex");
  EXPECT_EQ(tipo.operacoes[2].resultado, service::Tipo::Texto);
}

TEST(Registro, AcaoSoapSubstituiSoAPrimeiraMarca) {
  EXPECT_EQ(service::acaoSoap("urn:Balanca-IBalanca#%operationName%", "Gravex"),
            "urn:Balanca-IBalanca#Gravex");
  EXPECT_EQ(service::acaoSoap("%operationName%/%operationName%", "A"), "A/%operationName%");
  EXPECT_EQ(service::acaoSoap("urn:fixa", "Gravex"), "urn:fixa");
}
