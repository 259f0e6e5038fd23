// The service's reading of requests and writing of answers, without HTTP.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "server/ArquivoDaPalavra.h"
#include "platform/Erros.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/support/Processo.h"
#include "server/Servidor.h"
#include "server/Soap.h"
#include "server/Wsdl.h"

using namespace server;

namespace {

// When a header block is given, it goes between the Envelope start and the Body.
std::string envelope(const std::string& corpo, const std::string& cabecalho = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
         " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
         " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
         " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">" +
         cabecalho +
         "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">" + corpo +
         "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The value is put into the element verbatim, so spaces, signs and junk reach the parser
// unchanged.
std::string altera(const std::string& valor) {
  return envelope(
      "<NS1:AlteraConfiguracao xmlns:NS1=\"urn:Balanca-IBalanca\">"
      "<Configuracao xsi:type=\"xsd:int\">" + valor + "</Configuracao></NS1:AlteraConfiguracao>");
}

}  // namespace

// The second argument is the SOAPAction. It can be absent, empty, or name the same operation as
// the body.
TEST(PedidoSoap, LeAsTresOperacoesComoOClienteAsEnvia) {
  EXPECT_EQ(lePedido(envelope("<NS1:LeConfiguracao xmlns:NS1=\"urn:Balanca-IBalanca\"/>"),
                     "\"urn:Balanca-IBalanca#LeConfiguracao\"").operacao,
            OperacaoSoap::LeConfiguracao);
  EXPECT_EQ(lePedido(envelope("<NS1:Gravex xmlns:NS1=\"urn:Balanca-IBalanca\"></NS1:Gravex>"), std::nullopt).operacao,
            OperacaoSoap::Gravex);
  const Pedido p = lePedido(altera("41"), "\"urn:Balanca-IBalanca#AlteraConfiguracao\"");
  EXPECT_EQ(p.operacao, OperacaoSoap::AlteraConfiguracao);
  EXPECT_EQ(p.configuracao, 41);
  // The surrounding spaces are ignored, and an empty SOAPAction is not checked against the
  // operation.
  EXPECT_EQ(lePedido(altera(" -16 "), "").configuracao, -16);
  // Both ends of the 32-bit range are accepted, along with an explicit '+'.
  EXPECT_EQ(lePedido(altera("+2147483647"), std::nullopt).configuracao, 2147483647);
  EXPECT_EQ(lePedido(altera("-2147483648"), std::nullopt).configuracao, INT32_MIN);
}

TEST(PedidoSoap, AceitaOutrosPrefixosEReferenciaMultipla) {
  // Prefixes are free; only the namespaces count.
  const std::string outro =
      "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>"
      "<b:AlteraConfiguracao xmlns:b=\"urn:Balanca-IBalanca\"><Configuracao href=\"#1\"/></b:AlteraConfiguracao>"
      "<v id=\"1\">77</v></e:Body></e:Envelope>";
  // `href="#1"` is resolved to the Body's element with `id="1"`, whose text is 77.
  EXPECT_EQ(lePedido(outro, std::nullopt).configuracao, 77);
  const std::string padrao =
      "<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"><Body>"
      "<Gravex xmlns=\"urn:Balanca-IBalanca\"/></Body></Envelope>";
  // A default namespace with no prefix also works.
  EXPECT_EQ(lePedido(padrao, std::nullopt).operacao, OperacaoSoap::Gravex);
}

TEST(PedidoSoap, RecusaCadaPedidoRuimComAFalhaCerta) {
  const std::string gravex = "<NS1:Gravex xmlns:NS1=\"urn:Balanca-IBalanca\"/>";
  struct Caso {
    std::string nome, corpo;
    std::optional<std::string> acao;
    std::string codigo, trecho;
  };
  const std::vector<Caso> casos = {
      {"vazio", "", std::nullopt, "Client", "XML malformado"},
      {"malformado", "<a><b></a>", std::nullopt, "Client", "XML malformado"},
      {"não envelope", "<Gravex/>", std::nullopt, "Client", "não é um envelope"},
      {"SOAP 1.2", "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body/></e:Envelope>",
       std::nullopt, "VersionMismatch", "soap-envelope"},
      {"sem Body", "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"/>", std::nullopt, "Client",
       "sem Body"},
      {"dois Body",
       "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body/><e:Body/></e:Envelope>",
       std::nullopt, "Client", "fora de ordem"},
      {"Body vazio", envelope(""), std::nullopt, "Client", "sem operação"},
      {"operação desconhecida", envelope("<NS1:Tara xmlns:NS1=\"urn:Balanca-IBalanca\"/>"), std::nullopt, "Client",
       "Operação desconhecida: {urn:Balanca-IBalanca}Tara"},
      {"outro namespace", envelope("<x:Gravex xmlns:x=\"urn:outro\"/>"), std::nullopt, "Client",
       "Operação desconhecida: {urn:outro}Gravex"},
      {"ação de outra operação", envelope(gravex), "\"urn:Balanca-IBalanca#LeConfiguracao\"", "Client",
       "não corresponde à operação Gravex"},
      {"sem parâmetro", envelope("<NS1:AlteraConfiguracao xmlns:NS1=\"urn:Balanca-IBalanca\"/>"), std::nullopt,
       "Client", "Falta o parâmetro Configuracao"},
      {"texto", altera("abc"), std::nullopt, "Client", "não é um inteiro de 32 bits: 'abc'"},
      {"vazio no parâmetro", altera(""), std::nullopt, "Client", "não é um inteiro"},
      {"grande demais", altera("2147483648"), std::nullopt, "Client", "não é um inteiro"},
      {"fração", altera("4.5"), std::nullopt, "Client", "não é um inteiro"},
      {"referência perdida",
       envelope("<NS1:AlteraConfiguracao xmlns:NS1=\"urn:Balanca-IBalanca\"><Configuracao href=\"#9\"/>"
                "</NS1:AlteraConfiguracao>"),
       std::nullopt, "Client", "Referência sem destino"},
      {"cabeçalho obrigatório",
       envelope(gravex, "<SOAP-ENV:Header><s:Sessao xmlns:s=\"urn:s\" SOAP-ENV:mustUnderstand=\"1\"/></SOAP-ENV:Header>"),
       std::nullopt, "MustUnderstand", "Sessao"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    try {
      // The optional string is turned into the optional string_view that lePedido takes.
      lePedido(caso.corpo, caso.acao ? std::optional<std::string_view>(*caso.acao) : std::nullopt);
      ADD_FAILURE() << "aceito";
    } catch (const FalhaSoap& f) {
      // `codigo()` is the bare name, such as "Client", without the SOAP-ENV prefix that the XML
      // faultcode carries.
      EXPECT_EQ(f.codigo(), caso.codigo);
      EXPECT_NE(std::string(f.what()).find(caso.trecho), std::string::npos) << f.what();
    }
  }
  // An optional header block is no reason to refuse.
  EXPECT_NO_THROW(lePedido(envelope(gravex, "<SOAP-ENV:Header><s:Sessao xmlns:s=\"urn:s\"/></SOAP-ENV:Header>"),
                           std::nullopt));
}

TEST(RespostaSoap, RespostaTrazOElementoReturnTipadoNoNamespaceDoServico) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(respostaInteiro(OperacaoSoap::LeConfiguracao, -16).c_str()));
  // Envelope, then Body, then the response element.
  const auto resposta = doc.document_element().first_child().first_child();
  EXPECT_STREQ(resposta.name(), "NS1:LeConfiguracaoResponse");
  EXPECT_STREQ(resposta.attribute("xmlns:NS1").value(), "urn:Balanca-IBalanca");
  EXPECT_STREQ(resposta.child("return").attribute("xsi:type").value(), "xsd:int");
  EXPECT_STREQ(resposta.child("return").text().get(), "-16");

  ASSERT_TRUE(doc.load_string(respostaVazia(OperacaoSoap::AlteraConfiguracao).c_str()));
  EXPECT_STREQ(doc.document_element().first_child().first_child().name(), "NS1:AlteraConfiguracaoResponse");
  // An empty response has no children at all, not even a `return`.
  EXPECT_TRUE(doc.document_element().first_child().first_child().children().empty());
}

TEST(RespostaSoap, PesoChegaAoLeitorXmlComoFoiLido) {
  // White space, markup characters and a carriage return survive; bytes that
  // are not UTF-8 arrive as Windows-1252; characters XML cannot carry become U+FFFD.
  const std::string peso = "  1,5 kg <&> \"x\"\r\n";
  pugi::xml_document doc;
  // With default options pugixml turns a literal CR LF into LF, so the carriage return survives
  // only if the answer escapes it.
  ASSERT_TRUE(doc.load_string(respostaTexto(OperacaoSoap::Gravex, peso).c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
  const auto retorno = doc.document_element().first_child().first_child().child("return");
  EXPECT_STREQ(retorno.attribute("xsi:type").value(), "xsd:string");
  EXPECT_EQ(std::string(retorno.text().get()), peso);

  // The lone 0xE9 is read as a single-byte character and re-encoded as C3 A9. The 0x02 control
  // becomes U+FFFD (EF BF BD). The valid C3 A7 passes unchanged.
  EXPECT_EQ(escapaXml("\xE9" "a\x02" "\xC3\xA7"), "\xC3\xA9" "a\xEF\xBF\xBD" "\xC3\xA7");
}

TEST(RespostaSoap, FalhaLevaCodigoETextoEscapado) {
  pugi::xml_document doc;
  // The markup characters in the message must be escaped, or load_string would fail or read a
  // different text.
  ASSERT_TRUE(doc.load_string(respostaFalha(falhaDoServidor("porta <COM3> & cia")).c_str()));
  const auto fault = doc.document_element().first_child().first_child();
  EXPECT_STREQ(fault.name(), "SOAP-ENV:Fault");
  // The faultcode carries the SOAP-ENV prefix.
  EXPECT_STREQ(fault.child("faultcode").text().get(), "SOAP-ENV:Server");
  EXPECT_STREQ(fault.child("faultstring").text().get(), "porta <COM3> & cia");
}

TEST(Wsdl, SoAceitaHospedeiroLimpoNoEndereco) {
  for (const char* bom : {"localhost", "127.0.0.1:8080", "balanca-1.lan:80", "[::1]:8080", "[fe80::1]"})
    EXPECT_TRUE(hospedeiroValido(bom)) << bom;
  // These are refused: an empty host, quotes and markup, a port that is not a number, a space, an
  // unclosed bracket, a port of six digits, a missing host, and a slash.
  for (const char* ruim : {"", "a\"><x", "host:port", "a b", "[::1", "h:123456", ":80", "a/b"})
    EXPECT_FALSE(hospedeiroValido(ruim)) << ruim;
  pugi::xml_document doc;
  // The address's location is built from the host as given, port included.
  ASSERT_TRUE(doc.load_string(documentoWsdl("balanca:8080").c_str()));
  EXPECT_STREQ(doc.select_node("//*[local-name()='address']").node().attribute("location").value(),
               "http://balanca:8080/scripts/merak.exe/soap/IBalanca");
}

TEST(LogDeAcesso, EscapaOQueOClienteControla) {
  const auto quando = std::chrono::system_clock::from_time_t(0);
  // The newline and the quotes in the path become \x0a and \x22. An empty operation is written as
  // "-", and with no duration the line ends there.
  EXPECT_EQ(linhaDeAcesso("127.0.0.1:5", "GET", "/a\nB \"x\"", "HTTP/1.1", 404, 14, "", quando, std::nullopt),
            "1970-01-01T00:00:00Z 127.0.0.1:5 \"GET /a\\x0aB \\x22x\\x22 HTTP/1.1\" 404 14 -\n");
  // 1500 µs is written as "1.500ms", after the operation's name.
  EXPECT_EQ(linhaDeAcesso("c", "POST", "/p", "HTTP/1.1", 200, 9, "Gravex", quando, std::chrono::microseconds(1500)),
            "1970-01-01T00:00:00Z c \"POST /p HTTP/1.1\" 200 9 Gravex 1.500ms\n");
  // The time follows each line's own second; durations to the microsecond;
  // bytes from 0x80 up (UTF-8) pass, DEL and the backslash do not.
  const auto depois = std::chrono::system_clock::from_time_t(1700000000);
  // DEL becomes \x7f and the backslash \x5c, while the UTF-8 ç passes unchanged. The last argument
  // adds "user=ana", and a zero duration is still written, as 0.000ms.
  EXPECT_EQ(linhaDeAcesso("c", "GET", "/\x7F\\\xC3\xA7", "HTTP/1.0", 200, 0, "", depois, std::chrono::microseconds(0), "ana"),
            "2023-11-14T22:13:20Z c \"GET /\\x7f\\x5c\xC3\xA7 HTTP/1.0\" 200 0 - 0.000ms user=ana\n");
  // 12345678 µs is written as 12345.678ms.
  EXPECT_EQ(linhaDeAcesso("c", "GET", "/", "HTTP/1.1", 503, 24, "", quando, std::chrono::microseconds(12345678)),
            "1970-01-01T00:00:00Z c \"GET / HTTP/1.1\" 503 24 - 12345.678ms\n");
  // The rule of every terminal and log (platform/Visivel.h): C1 and bidi
  // controls by their code point, bytes not UTF-8 by their value.
  EXPECT_EQ(linhaDeAcesso("c", "GET", "/\xE2\x80\xAE\xC2\x9B\xFF", "HTTP/1.1", 400, 0, "", quando, std::nullopt),
            "1970-01-01T00:00:00Z c \"GET /\\u202e\\u009b\\xff HTTP/1.1\" 400 0 -\n");
}

TEST(ArquivoDaPalavra, GuardaAPalavraSemDeixarRastroESemAceitarLixo) {
  tests::PastaTemporaria pasta;
  const auto arquivo = pasta / "sub" / "estado";
  // A file that does not exist reads as nullopt, not as an error.
  EXPECT_EQ(lePalavra(arquivo), std::nullopt);
  // The "sub" folder does not exist yet and is created by the store.
  gravaPalavra(arquivo, -16);
  EXPECT_EQ(lePalavra(arquivo), -16);
  gravaPalavra(arquivo, 125);
  EXPECT_EQ(tests::leArquivo(arquivo), "125\n");
  // After two stores, the folder holds only the state file, with no temporary file left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(arquivo.parent_path()), {}), 1);

  tests::escreveArquivo(arquivo, "12abc\n");
  // Text after the digits makes the read throw.
  EXPECT_THROW(lePalavra(arquivo), platform::Falha);
  tests::escreveArquivo(arquivo, "");
  // An empty file also throws, unlike a missing one.
  EXPECT_THROW(lePalavra(arquivo), platform::Falha);
}

TEST(ArquivoDaPalavra, GravacaoImpossivelFalhaEMantemOArquivo) {
  tests::PastaTemporaria pasta;
  const auto arquivo = pasta / "estado";
  gravaPalavra(arquivo, 41);
  // A folder where the file should be cannot be replaced by a file.
  EXPECT_THROW(gravaPalavra(pasta.caminho(), 3), platform::Falha);
  tests::escreveArquivo(pasta / "arquivo", "x");
  // This parent path is a regular file, so nothing can be created under it.
  EXPECT_THROW(gravaPalavra(pasta / "arquivo" / "estado", 3), platform::Falha);
  // The failed stores left the earlier word untouched.
  EXPECT_EQ(lePalavra(arquivo), 41);
}
