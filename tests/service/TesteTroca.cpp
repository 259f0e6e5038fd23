#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "service/TransporteHttp.h"

#include "tests/service/ClienteTeste.h"
#include "service/ErrosSoap.h"

using tests::MensagemDe;
using tests::Resposta;
using tests::ServidorSoapTeste;

namespace {

class Troca : public tests::ClienteTeste {};

// "<libcurl's text> - URL:<url> - SOAPAction:<action>", the text on one line.
void EsperaFalhaDeTransporte(const std::string& mensagem, const std::string& url, const std::string& acao) {
  const std::string fim = " - URL:" + url + " - SOAPAction:" + acao;
  ASSERT_TRUE(mensagem.ends_with(fim)) << mensagem;
  const std::string texto = mensagem.substr(0, mensagem.size() - fim.size());
  EXPECT_FALSE(texto.empty());
  EXPECT_EQ(texto.find('\n'), std::string::npos) << texto;
}

}  // namespace

TEST_F(Troca, UmaConexaoParaVariasChamadasENovaDepoisDeUmaFalha) {
  servidor.DefineConfiguracao(43);
  EXPECT_EQ(balanca->LeConfiguracao(), 43);
  balanca->AlteraConfiguracao(41);
  EXPECT_EQ(balanca->Gravex(), "12,345");
  EXPECT_EQ(servidor.ConexoesAceitas(), 1);
  EXPECT_EQ(rio->conexoesAbertas(), 1u);

  // An answer that cannot be read is no failure of the exchange: the connection stays.
  servidor.Proxima("Gravex", {.corpo = "<nada/>"});
  EXPECT_THROW(balanca->Gravex(), platform::Falha);
  EXPECT_EQ(balanca->LeConfiguracao(), 41);
  EXPECT_EQ(servidor.ConexoesAceitas(), 1);

  // A refused status closes it; the next call opens a new one.
  servidor.Proxima("Gravex", {.status = 404, .corpo = "nada"});
  EXPECT_THROW(balanca->Gravex(), service::ESOAPHTTPException);
  EXPECT_EQ(balanca->Gravex(), "12,345");
  EXPECT_EQ(balanca->Gravex(), "12,345");
  EXPECT_EQ(servidor.ConexoesAceitas(), 2);

  // So does a new URL, even the same one.
  rio->defineUrl(servidor.Url());
  EXPECT_EQ(balanca->LeConfiguracao(), 41);
  EXPECT_EQ(servidor.ConexoesAceitas(), 3);
  EXPECT_EQ(rio->conexoesAbertas(), 3u);
}

TEST_F(Troca, ConexaoFechadaPeloServicoEntreChamadasNaoFalha) {
  EXPECT_EQ(balanca->LeConfiguracao(), 0);
  servidor.FechaConexoes();
  EXPECT_EQ(balanca->LeConfiguracao(), 0);
  EXPECT_EQ(servidor.ConexoesAceitas(), 2);
}

TEST_F(Troca, Status404FalhaSemLerOCorpo) {
  // The body is announced and never sent: reading it would hang until the bound.
  rio->defineLimites({.conexao = std::chrono::seconds(15), .semDados = std::chrono::seconds(20)});
  servidor.Proxima("Gravex", {.status = 404, .corpo = "pagina", .modo = Resposta::Modo::CabecalhoSemCorpo});
  try {
    balanca->Gravex();
    ADD_FAILURE() << "no failure";
  } catch (const service::ESOAPHTTPException& e) {
    EXPECT_EQ(std::string(e.what()), "Not Found (404) - '" + servidor.Url() + "'");
    EXPECT_EQ(e.status(), 404);
  }
  // Other statuses of 300 and above alike; an authentication challenge is one of them.
  for (auto [status, texto] : {std::pair{301, "Moved Permanently"}, {401, "Unauthorized"},
                               {503, "Service Unavailable"}}) {
    servidor.Proxima("LeConfiguracao", {.status = status, .corpo = ServidorSoapTeste::RespostaInteiro("LeConfiguracao", 1)});
    EXPECT_EQ(MensagemDe([&] { balanca->LeConfiguracao(); }),
              std::string(texto) + " (" + std::to_string(status) + ") - '" + servidor.Url() + "'");
  }
  // A refused status is told as such however large the body it announces.
  rio->defineLimites({.corpoMaximo = 4096});
  servidor.Proxima("Gravex", {.status = 404, .corpo = std::string(5000, 'x')});
  EXPECT_EQ(MensagemDe([&] { balanca->Gravex(); }), "Not Found (404) - '" + servidor.Url() + "'");
}

TEST_F(Troca, ServicoQueNuncaRespondeDesisteNoLimite) {
  rio->defineLimites({.conexao = std::chrono::seconds(15), .semDados = std::chrono::milliseconds(500)});
  servidor.Proxima("Gravex", {.corpo = "", .modo = Resposta::Modo::Silencio});
  try {
    balanca->Gravex();
    ADD_FAILURE() << "no failure";
  } catch (const service::ESOAPHTTPException& e) {
    EsperaFalhaDeTransporte(e.what(), servidor.Url(), "urn:Balanca-IBalanca#Gravex");
    EXPECT_EQ(e.status(), 0);
  }
  // The proxy stays usable, on a new connection.
  EXPECT_EQ(balanca->Gravex(), "12,345");
  EXPECT_EQ(rio->conexoesAbertas(), 2u);
}

TEST_F(Troca, FalhasDeTransporteTrazemOTextoDaLibcurl) {
  const std::string semNinguem = "http://127.0.0.1:" + std::to_string(tests::PortaFechada()) + "/soap";
  rio->defineUrl(semNinguem);
  EsperaFalhaDeTransporte(MensagemDe<service::ESOAPHTTPException>([&] { balanca->AlteraConfiguracao(1); }),
                          semNinguem, "urn:Balanca-IBalanca#AlteraConfiguracao");

  // http, but nothing libcurl can use: accepted when set, refused by the call.
  rio->defineUrl("http://");
  EsperaFalhaDeTransporte(MensagemDe<service::ESOAPHTTPException>([&] { balanca->LeConfiguracao(); }),
                          "http://", "urn:Balanca-IBalanca#LeConfiguracao");

  // Still bound and usable once pointed at a service.
  rio->defineUrl(servidor.Url());
  EXPECT_EQ(balanca->Gravex(), "12,345");
}

TEST_F(Troca, RespostaGrandeDemaisFalhaComMensagemClara) {
  rio->defineLimites({.corpoMaximo = 4096});
  const std::string grande = ServidorSoapTeste::RespostaTexto("Gravex", std::string(5000, '9'));
  for (auto modo : {Resposta::Modo::Normal, Resposta::Modo::Fragmentado}) {
    servidor.Proxima("Gravex", {.corpo = grande, .modo = modo});
    EsperaFalhaDeTransporte(MensagemDe<service::ESOAPHTTPException>([&] { balanca->Gravex(); }), servidor.Url(),
                            "urn:Balanca-IBalanca#Gravex");
    servidor.Proxima("Gravex", {.corpo = grande, .modo = modo});
    EXPECT_TRUE(MensagemDe([&] { balanca->Gravex(); }).starts_with("Answer larger than 4096 bytes - URL:"));
  }
  // Up to the limit all is read.
  rio->defineLimites({.corpoMaximo = grande.size()});
  servidor.Proxima("Gravex", {.corpo = grande, .modo = Resposta::Modo::Fragmentado});
  EXPECT_EQ(balanca->Gravex(), std::string(5000, '9'));
}

TEST_F(Troca, RespostaQueGotejaECortadaNoLimiteTotal) {
  // One byte every 100 ms: never idle, so only the total bound ends it.
  rio->defineLimites({.semDados = std::chrono::seconds(30), .total = std::chrono::milliseconds(1500)});
  servidor.Proxima("Gravex", {.corpo = ServidorSoapTeste::RespostaTexto("Gravex", "1"),
                              .modo = Resposta::Modo::GotaAGota});
  const auto inicio = std::chrono::steady_clock::now();
  const auto mensagem = MensagemDe<service::ESOAPHTTPException>([&] { balanca->Gravex(); });
  const auto levou = std::chrono::steady_clock::now() - inicio;
  EsperaFalhaDeTransporte(mensagem, servidor.Url(), "urn:Balanca-IBalanca#Gravex");
  EXPECT_NE(mensagem.find("timed out"), std::string::npos) << mensagem;
  EXPECT_GE(levou, std::chrono::milliseconds(1400));
  EXPECT_LT(levou, std::chrono::seconds(10));
  // The minimum rate cuts it as well, when its window is shorter.
  rio->defineLimites({.taxaMinima = 1000, .tempoTaxaMinima = std::chrono::seconds(1)});
  servidor.Proxima("Gravex", {.corpo = ServidorSoapTeste::RespostaTexto("Gravex", "1"),
                              .modo = Resposta::Modo::GotaAGota});
  EXPECT_NE(MensagemDe([&] { balanca->Gravex(); }).find("too slow"), std::string::npos);
  EXPECT_EQ(balanca->Gravex(), "12,345");
}

TEST_F(Troca, RespostaAcimaDe1MiBERecusadaComOsLimitesPadrao) {
  servidor.Proxima("Gravex", {.corpo = ServidorSoapTeste::RespostaTexto("Gravex", std::string(2 << 20, '9'))});
  EXPECT_TRUE(MensagemDe([&] { balanca->Gravex(); }).starts_with("Answer larger than 1 MiB - URL:"));
  // Just under the cap is read whole.
  const std::string quase(1000000, '8');
  servidor.Proxima("Gravex", {.corpo = ServidorSoapTeste::RespostaTexto("Gravex", quase)});
  EXPECT_EQ(balanca->Gravex(), quase);
}

TEST_F(Troca, SenhaDaUrlNuncaApareceNasMensagens) {
  const std::string porta = std::to_string(servidor.Porta());
  rio->defineUrl("http://ana:segredo@127.0.0.1:" + porta + "/soap");
  servidor.Proxima("Gravex", {.status = 404, .corpo = "x"});
  EXPECT_EQ(MensagemDe([&] { balanca->Gravex(); }), "Not Found (404) - 'http://ana:***@127.0.0.1:" + porta + "/soap'");

  const std::string fechada = std::to_string(tests::PortaFechada());
  rio->defineUrl("http://ana:segredo@127.0.0.1:" + fechada + "/soap");
  EsperaFalhaDeTransporte(MensagemDe([&] { balanca->Gravex(); }), "http://ana:***@127.0.0.1:" + fechada + "/soap",
                          "urn:Balanca-IBalanca#Gravex");
  EXPECT_EQ(MensagemDe([&] { rio->defineUrl("ftp://ana:segredo@host/x"); }),
            "Invalid url 'ftp://ana:***@host/x' - only supports 'http' and 'https' schemes");

  for (auto [url, mostrada] : {std::pair{"https://ana:s:e@h:8/p?q=a@b", "https://ana:***@h:8/p?q=a@b"},
                              {"http://ana@h/p", "http://ana@h/p"},
                              {"http://h/p@x:y", "http://h/p@x:y"},
                              {"http://:s@h", "http://:***@h"},
                              {"http://h", "http://h"},
                              // Not parsed cleanly: the whole user information goes.
                              {"http://admin:se/cret@127.0.0.1:8/soap", "http://***@127.0.0.1:8/soap"},
                              {"http://admin:se#cret@h/p", "http://***@h/p"},
                              {"http://admin:se?cret@h/p", "http://***@h/p"},
                              {"http://admin:a/b?c#d@h", "http://***@h"}}) {
    EXPECT_EQ(service::urlSemSenha(url), mostrada);
  }
}

TEST(TrocaHttps, CertificadoQueNaoVemDeAutoridadeConfiavelEhRecusado) {
  // A self-signed certificate for 127.0.0.1, made for this test.
  const std::string dir = ::testing::TempDir();
  const std::string chave = dir + "/soap_chave.pem", cert = dir + "/soap_cert.pem";
  const std::string gera = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
                           chave + " -out " + cert + " >/dev/null 2>&1";
  if (std::system(gera.c_str()) != 0) GTEST_SKIP() << "openssl could not make a certificate";

  httplib::SSLServer https(cert.c_str(), chave.c_str());
  ASSERT_TRUE(https.is_valid());
  std::atomic<int> atendidas{0};
  https.Post(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++atendidas;
    res.set_content(ServidorSoapTeste::RespostaTexto("Gravex", "1"), "text/xml");
  });
  const int porta = https.bind_to_any_port("127.0.0.1");
  std::thread escuta([&] { https.listen_after_bind(); });

  NS_IBalanca::registraIBalanca();
  {
    service::THTTPRIO rio;
    const std::string url = "https://127.0.0.1:" + std::to_string(porta) + "/soap";
    rio.defineUrl(url);
    service::ReferenciaContada<NS_IBalanca::IBalanca> balanca;
    ASSERT_EQ(rio.QueryInterface(balanca), service::S_OK);
    EsperaFalhaDeTransporte(MensagemDe<service::ESOAPHTTPException>([&] { balanca->Gravex(); }), url,
                            "urn:Balanca-IBalanca#Gravex");
  }
  EXPECT_EQ(atendidas.load(), 0);
  https.stop();
  escuta.join();
  std::remove(chave.c_str());
  std::remove(cert.c_str());
}

namespace {

// A certificate authority made for one test, and a certificate it signed for
// 127.0.0.1, in a fresh folder that goes with it.
struct AutoridadeDeTeste {
  std::string pasta, ca, cert, chave;
  bool pronta = false;
  AutoridadeDeTeste() {
    std::string modelo = ::testing::TempDir() + "/soap_caXXXXXX";
    if (!mkdtemp(modelo.data())) return;
    pasta = modelo;
    ca = pasta + "/ca.pem";
    cert = pasta + "/cert.pem";
    chave = pasta + "/chave.pem";
    const std::string p = "'" + pasta + "'";
    const std::string comando =
        "(cd " + p + " && openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=Teste-CA"
        " -keyout ca.key -out ca.pem"
        " && openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout chave.pem -out pedido.csr"
        " && printf 'subjectAltName=IP:127.0.0.1\\n' > ext.cnf"
        " && openssl x509 -req -in pedido.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1"
        " -extfile ext.cnf -out cert.pem)";
    pronta = std::system((comando + " >/dev/null 2>&1").c_str()) == 0;
  }
  ~AutoridadeDeTeste() {
    if (!pasta.empty()) std::system(("rm -rf '" + pasta + "'").c_str());
  }
};

}  // namespace

TEST(TrocaHttps, AutoridadePrivadaNomeadaNoAmbienteEhConfiavel) {
  AutoridadeDeTeste autoridade;
  if (!autoridade.pronta) GTEST_SKIP() << "openssl could not make the certificates";
  httplib::SSLServer https(autoridade.cert.c_str(), autoridade.chave.c_str());
  ASSERT_TRUE(https.is_valid());
  https.Post(".*", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(ServidorSoapTeste::RespostaTexto("Gravex", "2,5"), "text/xml");
  });
  const int porta = https.bind_to_any_port("127.0.0.1");
  std::thread escuta([&] { https.listen_after_bind(); });
  NS_IBalanca::registraIBalanca();
  const std::string url = "https://127.0.0.1:" + std::to_string(porta) + "/soap";
  auto chamaGravex = [&] {
    service::THTTPRIO rio;
    rio.defineUrl(url);
    service::ReferenciaContada<NS_IBalanca::IBalanca> balanca;
    EXPECT_EQ(rio.QueryInterface(balanca), service::S_OK);
    return balanca->Gravex();
  };
  unsetenv("CURL_CA_BUNDLE");
  unsetenv("SSL_CERT_FILE");
  unsetenv("SSL_CERT_DIR");
  // The system's store alone does not know the authority.
  EsperaFalhaDeTransporte(MensagemDe<service::ESOAPHTTPException>([&] { chamaGravex(); }), url,
                          "urn:Balanca-IBalanca#Gravex");
  for (const char* variavel : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
    SCOPED_TRACE(variavel);
    setenv(variavel, autoridade.ca.c_str(), 1);
    EXPECT_EQ(chamaGravex(), "2,5");
    unsetenv(variavel);
  }
  https.stop();
  escuta.join();
}
