#include <gtest/gtest.h>

#include "tests/service/ClienteTeste.h"
#include "service/ErrosSoap.h"

using tests::MensagemDe;
using tests::Resposta;
using tests::ServidorSoapTeste;

namespace {

class RespostaLida : public tests::ClienteTeste {};

const std::string kNsEnv = "http://schemas.xmlsoap.org/soap/envelope/";

std::string Le(const std::string& filhos) { return ServidorSoapTeste::RespostaDe("LeConfiguracao", filhos); }

}  // namespace

TEST_F(RespostaLida, ElementoDeRetornoEValorInteiro) {
  struct Caso {
    const char* nome;
    std::string corpo;
    int32_t valor;
  };
  const Caso casos[] = {
      {"return", Le("<return xsi:type=\"xsd:int\">41</return>"), 41},
      {"one child of any name", Le("<palavra>7</palavra>"), 7},
      {"status, then Return", Le("<status>1</status><Return>9</Return>"), 9},
      {"RESULT in capitals", Le("<x>1</x><RESULT>5</RESULT>"), 5},
      {"blanks around", Le("<return> 41 \r\n</return>"), 41},
      {"negative and plus", Le("<return>-16</return>"), -16},
      {"plus sign", Le("<return>+3</return>"), 3},
      {"envelope under another prefix",
       "<s:Envelope xmlns:s=\"" + kNsEnv + "\"><s:Body><r><return>12</return></r></s:Body></s:Envelope>", 12},
      {"default namespace",
       "<Envelope xmlns=\"" + kNsEnv + "\"><Header/><Body><r><return>13</return></r></Body></Envelope>", 13},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    servidor.Proxima("LeConfiguracao", {.corpo = c.corpo});
    EXPECT_EQ(balanca->LeConfiguracao(), c.valor);
  }
  // href/id: the element carrying the id is read in the return element's place.
  servidor.Proxima("LeConfiguracao",
                   {.corpo = ServidorSoapTeste::Envelope(
                        "<NS1:LeConfiguracaoResponse xmlns:NS1=\"urn:Balanca-IBalanca\">"
                        "<return href=\"#1\"/></NS1:LeConfiguracaoResponse>"
                        "<NS2:int id=\"1\" xmlns:NS2=\"x\">77</NS2:int>")});
  EXPECT_EQ(balanca->LeConfiguracao(), 77);
}

TEST_F(RespostaLida, SemElementoDeRetornoOuInteiroInvalido) {
  const std::string semRetorno =
      "<NS1:LeConfiguracaoResponse xmlns:NS1=\"urn:Balanca-IBalanca\" "
      "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><a>1</a><b>2</b>"
      "</NS1:LeConfiguracaoResponse>";
  struct Caso {
    std::string corpo;
    std::string mensagem;
  };
  const Caso casos[] = {
      {ServidorSoapTeste::Envelope(semRetorno),
       "SOAP Response Packet: result element expected, received \"" + semRetorno + "\""},
      {Le(""), ""},
      {Le("<return href=\"#nada\"/>"), ""},  // a reference to nothing: no return element
      {Le("<return></return>"), "'' is not a valid integer value"},
      {Le("<return>  </return>"), "'' is not a valid integer value"},
      {Le("<return> 4x </return>"), "'4x' is not a valid integer value"},
      {Le("<return>0x1F</return>"), "'0x1F' is not a valid integer value"},
      {Le("<return>2147483648</return>"), "'2147483648' is not a valid integer value"},
      {Le("<return>+-1</return>"), "'+-1' is not a valid integer value"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.corpo);
    servidor.Proxima("LeConfiguracao", {.corpo = c.corpo});
    auto mensagem = MensagemDe([&] { balanca->LeConfiguracao(); });
    if (c.mensagem.empty())
      EXPECT_TRUE(mensagem.starts_with("SOAP Response Packet: result element expected, received \""))
          << mensagem;
    else
      EXPECT_EQ(mensagem, c.mensagem);
  }
}

TEST_F(RespostaLida, TextoDoPesoComoOLeitorEntrega) {
  auto gravex = [](const std::string& filhos) { return ServidorSoapTeste::RespostaDe("Gravex", filhos); };
  struct Caso {
    std::string corpo;
    std::string peso;
  };
  const Caso casos[] = {
      {gravex("<return xsi:type=\"xsd:string\">  12,5 kg  </return>"), "  12,5 kg  "},
      {gravex("<return>   </return>"), "   "},
      {gravex("<return/>"), ""},
      {gravex("<return>P: 1,0 kg &lt;est&gt; &amp; ±</return>"), "P: 1,0 kg <est> & ±"},
      {gravex("<return><![CDATA[<12>]]></return>"), "<12>"},
      {gravex("<return><b>1</b>x<i a=\"2\"/></return>"), "<b>1</b>x<i a=\"2\"/>"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.corpo);
    servidor.Proxima("Gravex", {.corpo = c.corpo});
    EXPECT_EQ(balanca->Gravex(), c.peso);
  }
  // An answer in ISO-8859-1 arrives as UTF-8, the 8-bit text of our programs.
  servidor.Proxima("Gravex", {.corpo = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                                       "<E:Envelope xmlns:E=\"" + kNsEnv + "\"><E:Body><r><return>1,0 \xB1"
                                       "</return></r></E:Body></E:Envelope>",
                              .tipo = "text/xml"});
  EXPECT_EQ(balanca->Gravex(), "1,0 \xC2\xB1");
}

TEST_F(RespostaLida, FalhaDoServicoSob500ESob200) {
  const std::string fault = ServidorSoapTeste::Envelope(
      "<SOAP-ENV:Fault><FaultCode>SOAP-ENV:Server</FaultCode><faultstring>Balança não responde"
      "</faultstring><faultactor>merak</faultactor><detail><porta>COM3</porta></detail>"
      "</SOAP-ENV:Fault>");
  for (int status : {500, 200}) {
    SCOPED_TRACE(status);
    servidor.Proxima("Gravex", {.status = status, .corpo = fault});
    try {
      balanca->Gravex();
      ADD_FAILURE() << "no fault";
    } catch (const service::ERemotableException& e) {
      EXPECT_STREQ(e.what(), "Balança não responde");
      EXPECT_EQ(e.faultCode(), "SOAP-ENV:Server");
      EXPECT_EQ(e.faultActor(), "merak");
      EXPECT_EQ(e.faultDetail(), "<detail><porta>COM3</porta></detail>");
    }
  }
  // A fault is a fault for a procedure too, and missing parts stay empty.
  servidor.Proxima("AlteraConfiguracao", {.status = 500, .corpo = ServidorSoapTeste::Envelope(
                                                             "<SOAP-ENV:Fault><faultstring>Palavra recusada"
                                                             "</faultstring></SOAP-ENV:Fault>")});
  try {
    balanca->AlteraConfiguracao(1);
    ADD_FAILURE() << "no fault";
  } catch (const service::ERemotableException& e) {
    EXPECT_STREQ(e.what(), "Palavra recusada");
    EXPECT_EQ(e.faultCode(), "");
    EXPECT_EQ(e.faultDetail(), "");
  }
}

TEST_F(RespostaLida, EnvelopeInvalido) {
  const std::string soap12 = "http://www.w3.org/2003/05/soap-envelope";
  struct Caso {
    std::string corpo;
    std::string mensagem;
  };
  const Caso casos[] = {
      {"<env:Envelope xmlns:env=\"" + soap12 + "\"><env:Body><r><return>1</return></r></env:Body></env:Envelope>",
       "DocumentElement " + kNsEnv + ":Envelope expected, " + soap12 + ":Envelope found"},
      {"<html><body>Serviço</body></html>", "DocumentElement " + kNsEnv + ":Envelope expected, :html found"},
      {"", "Invalid SOAP Response"},
      {"<?xml version=\"1.0\"?>\r\n", "Invalid SOAP Response"},
      {"<E:Envelope xmlns:E=\"" + kNsEnv + "\"/>", "Invalid SOAP request"},
      {"<E:Envelope xmlns:E=\"" + kNsEnv + "\">  </E:Envelope>", "Invalid SOAP request"},
      {"<E:Envelope xmlns:E=\"" + kNsEnv + "\"><E:Body><r><return>1</return></r></E:Body><E:Body/></E:Envelope>",
       "Invalid SOAP request"},
      {"<E:Envelope xmlns:E=\"" + kNsEnv + "\"><E:Header/><E:Header/><E:Body><r><return>1</return></r></E:Body>"
       "</E:Envelope>",
       "Invalid SOAP request"},
      {"<E:Envelope xmlns:E=\"" + kNsEnv + "\"><E:Header/></E:Envelope>", "Invalid SOAP request"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.corpo);
    servidor.Proxima("LeConfiguracao", {.corpo = c.corpo});
    EXPECT_EQ(MensagemDe([&] { balanca->LeConfiguracao(); }), c.mensagem);
  }
  servidor.Proxima("LeConfiguracao", {.status = 500, .corpo = "Internal error <", .tipo = "text/plain"});
  EXPECT_TRUE(MensagemDe([&] { balanca->LeConfiguracao(); }).starts_with("XML parse error: "));
}

TEST_F(RespostaLida, ProcedimentoNaoLeORetorno) {
  servidor.Proxima("AlteraConfiguracao", {.corpo = ServidorSoapTeste::RespostaDe("AlteraConfiguracao", "")});
  EXPECT_NO_THROW(balanca->AlteraConfiguracao(41));
  servidor.Proxima("AlteraConfiguracao", {.corpo = ServidorSoapTeste::RespostaDe("Qualquer", "<a/><b/>")});
  EXPECT_NO_THROW(balanca->AlteraConfiguracao(41));
}

TEST_F(RespostaLida, EntidadesExternasNuncaSaoBuscadasNemExpandidas) {
  const std::string segredo = ::testing::TempDir() + "/segredo_soap.txt";
  {
    FILE* f = std::fopen(segredo.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs("SEGREDO", f);
    std::fclose(f);
  }
  servidor.Proxima(
      "Gravex",
      {.corpo = "<?xml version=\"1.0\"?><!DOCTYPE E:Envelope [<!ENTITY arq SYSTEM \"file://" + segredo +
                "\"><!ENTITY web SYSTEM \"" + servidor.Url("/entidade") +
                "\"><!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                "<E:Envelope xmlns:E=\"" + kNsEnv + "\"><E:Body><r><return>&arq;&web;&b;</return></r>"
                "</E:Body></E:Envelope>"});
  std::string peso;
  try {
    peso = balanca->Gravex();
  } catch (const std::exception& e) {
    peso = e.what();  // refusing the document would do as well
  }
  EXPECT_EQ(peso.find("SEGREDO"), std::string::npos) << peso;
  EXPECT_EQ(peso.find("aaaaaaaaaa"), std::string::npos) << peso;
  auto requisicoes = servidor.Requisicoes();
  ASSERT_EQ(requisicoes.size(), 1u);  // the call itself, no fetch
  EXPECT_EQ(requisicoes[0].metodo, "POST");
  std::remove(segredo.c_str());
}

TEST_F(RespostaLida, XmlMalFormadoFalhaComOTextoDoLeitor) {
  const std::string env = "<E:Envelope xmlns:E=\"" + kNsEnv + "\">";
  const std::string ok = env + "<E:Body><r><return>1</return></r></E:Body></E:Envelope>";
  struct Caso {
    const char* nome;
    std::string corpo;
    std::string inicio;  // of the message
  };
  const Caso casos[] = {
      {"plain text", "Internal Server Error", "XML parse error: text outside the document element at offset 0"},
      {"text after the root", ok + "lixo", "XML parse error: text outside the document element at offset "},
      {"two roots", ok + "<b/>", "XML parse error: second document element at offset "},
      {"declaration after blanks", "  <?xml version=\"1.0\"?>" + ok,
       "XML parse error: XML declaration not at the start of the document at offset 2"},
      {"declaration after the root", ok + "<?xml version=\"1.0\"?>",
       "XML parse error: XML declaration not at the start of the document at offset "},
      {"undeclared element prefix", env + "<E:Body><x:r><return>1</return></x:r></E:Body></E:Envelope>",
       "XML parse error: undeclared namespace prefix 'x' at offset "},
      {"undeclared attribute prefix", env + "<E:Body><r><return y:a=\"2\">1</return></r></E:Body></E:Envelope>",
       "XML parse error: undeclared namespace prefix 'y' at offset "},
      {"prefix declared on a sibling only",
       env + "<E:Body><r><a xmlns:p=\"u\"/><p:return>1</p:return></r></E:Body></E:Envelope>",
       "XML parse error: undeclared namespace prefix 'p' at offset "},
      {"attribute twice", env + "<E:Body><r><return a=\"1\" b=\"\" a=\"2\">1</return></r></E:Body></E:Envelope>",
       "XML parse error: attribute 'a' given twice at offset "},
      {"namespace declared twice", env + "<E:Body xmlns:p=\"u\" xmlns:p=\"v\"><r><return>1</return></r></E:Body></E:Envelope>",
       "XML parse error: attribute 'xmlns:p' given twice at offset "},
      {"pugixml's own failure", env + "<E:Body>", "XML parse error: "},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    servidor.Proxima("LeConfiguracao", {.status = 500, .corpo = c.corpo, .tipo = "text/plain"});
    const auto mensagem = MensagemDe([&] { balanca->LeConfiguracao(); });
    EXPECT_TRUE(mensagem.starts_with(c.inicio)) << mensagem;
  }
  // What XML allows around the root still reads: a byte-order mark before the
  // declaration, comments and blanks after the root, prefixes declared above.
  for (const std::string& corpo :
       {"\xEF\xBB\xBF<?xml version=\"1.0\"?>" + ok, "<?xml version=\"1.0\"?>\n" + ok + "\n<!-- fim -->\n",
        env + "<E:Body xmlns:p=\"u\"><p:r><p:return p:a=\"1\" xml:lang=\"pt\">1</p:return></p:r></E:Body>"
              "</E:Envelope>"}) {
    SCOPED_TRACE(corpo);
    servidor.Proxima("LeConfiguracao", {.corpo = corpo});
    EXPECT_EQ(balanca->LeConfiguracao(), 1);
  }
}

TEST_F(RespostaLida, CodificacaoDeclaradaEDecodificada) {
  auto gravex = [](const std::string& codificacao, const std::string& peso) {
    return "<?xml version=\"1.0\" encoding=\"" + codificacao + "\"?><E:Envelope xmlns:E=\"" + kNsEnv +
           "\"><E:Body><r><return>" + peso + "</return></r></E:Body></E:Envelope>";
  };
  struct Caso {
    std::string corpo;
    std::string peso;  // UTF-8
  };
  const Caso casos[] = {
      {gravex("windows-1252", "1,0 \x80 \xB1"), "1,0 \xE2\x82\xAC \xC2\xB1"},
      {gravex("ISO-8859-1", "1,0 \xB1"), "1,0 \xC2\xB1"},
      {gravex("iso-8859-15", "\xA4"), "\xE2\x82\xAC"},
      {gravex("UTF-8", "\xC2\xB1"), "\xC2\xB1"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.corpo);
    servidor.Proxima("Gravex", {.corpo = c.corpo, .tipo = "text/xml"});
    EXPECT_EQ(balanca->Gravex(), c.peso);
  }
  // Without an encoding in the declaration (or without a declaration), the
  // charset of the Content-Type names it; the declaration's comes first.
  auto semCodificacao = [](const std::string& declaracao, const std::string& peso) {
    return declaracao + "<E:Envelope xmlns:E=\"" + kNsEnv + "\"><E:Body><r><return>" + peso +
           "</return></r></E:Body></E:Envelope>";
  };
  struct PeloTipo {
    std::string corpo;
    const char* tipo;
    std::string peso;
  } peloTipo[] = {
      {semCodificacao("<?xml version=\"1.0\"?>", "1,0 \xB1"), "text/xml; charset=ISO-8859-1", "1,0 \xC2\xB1"},
      {semCodificacao("", "\x80"), "text/xml;charset=\"windows-1252\"", "\xE2\x82\xAC"},
      {semCodificacao("", "\x80"), "text/xml; boundary=x; CHARSET=windows-1252 ", "\xE2\x82\xAC"},
      {gravex("UTF-8", "\xC2\xB1"), "text/xml; charset=ISO-8859-1", "\xC2\xB1"},
      {semCodificacao("", "\xC2\xB1"), "text/xml", "\xC2\xB1"},
  };
  for (const auto& c : peloTipo) {
    SCOPED_TRACE(c.tipo);
    servidor.Proxima("Gravex", {.corpo = c.corpo, .tipo = c.tipo});
    EXPECT_EQ(balanca->Gravex(), c.peso);
  }
  // A fault string in an 8-bit encoding arrives as UTF-8 too.
  servidor.Proxima("Gravex", {.status = 500,
                              .corpo = "<?xml version='1.0' encoding='windows-1252'?><E:Envelope xmlns:E=\"" +
                                       kNsEnv + "\"><E:Body><E:Fault><faultstring>Balan\xE7" "a</faultstring>"
                                       "</E:Fault></E:Body></E:Envelope>"});
  EXPECT_EQ(MensagemDe<service::ERemotableException>([&] { balanca->Gravex(); }), "Balan\xC3\xA7" "a");
  // An encoding nobody knows is refused, not read as UTF-8.
  servidor.Proxima("Gravex", {.corpo = gravex("x-desconhecida", "1")});
  EXPECT_EQ(MensagemDe([&] { balanca->Gravex(); }),
            "XML parse error: unsupported encoding 'x-desconhecida' at offset 0");
}

TEST_F(RespostaLida, TextoDaRespostaEcoadoNaMensagemECortadoEm200Caracteres) {
  const std::string reticencias = "\xE2\x80\xA6";
  // 300 characters of two bytes each: the cut falls between characters.
  std::string longo;
  for (int i = 0; i < 300; ++i) longo += "\xC3\xA7";
  const std::string cortado = longo.substr(0, 400) + reticencias;

  servidor.Proxima("Gravex", {.status = 500, .corpo = ServidorSoapTeste::Falha(longo)});
  EXPECT_EQ(MensagemDe<service::ERemotableException>([&] { balanca->Gravex(); }), cortado);
  servidor.Proxima("Gravex", {.status = 500, .corpo = ServidorSoapTeste::Falha(std::string(200, 'f'))});
  EXPECT_EQ(MensagemDe([&] { balanca->Gravex(); }), std::string(200, 'f'));  // exactly 200: whole

  servidor.Proxima("LeConfiguracao", {.corpo = Le("<return>" + longo + "</return>")});
  EXPECT_EQ(MensagemDe([&] { balanca->LeConfiguracao(); }), "'" + cortado + "' is not a valid integer value");

  const std::string muitos = "<a>" + std::string(1000, 'a') + "</a><b/>";
  servidor.Proxima("LeConfiguracao", {.corpo = Le(muitos)});
  const auto semRetorno = MensagemDe([&] { balanca->LeConfiguracao(); });
  EXPECT_TRUE(semRetorno.ends_with(reticencias + "\"")) << semRetorno;
  EXPECT_LT(semRetorno.size(), 320u);

  const std::string raiz = std::string(500, 'R');
  servidor.Proxima("LeConfiguracao", {.corpo = "<" + raiz + "/>"});
  EXPECT_EQ(MensagemDe([&] { balanca->LeConfiguracao(); }),
            "DocumentElement " + kNsEnv + ":Envelope expected, :" + std::string(200, 'R') + reticencias + " found");
}
