// gravex-service as a real process on an ephemeral loopback port, reached
// through our SOAP client and through raw HTTP.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#include "service/ErrosSoap.h"
#include "service/IBalanca.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/support/Processo.h"
#include "tests/support/ServicoRodando.h"
#include "service/THTTPRIO.h"

namespace {

using tests::kFakeCompleta;
using Servico = tests::ServicoRodando;

// Our own SOAP client, as the tester uses it.
struct Cliente {
  // The proxy is declared before `balanca`, so it is built first and destroyed last; the interface
  // reference taken from it never outlives it.
  std::unique_ptr<service::THTTPRIO> proxy = std::make_unique<service::THTTPRIO>();
  service::ReferenciaContada<NS_IBalanca::IBalanca> balanca;
  // Registers the IBalanca interface, points the proxy at the service URL, then asks it for the
  // interface. Any result other than S_OK throws, so a test fails when the client is built rather
  // than at its first call.
  explicit Cliente(const std::string& url) {
    NS_IBalanca::registraIBalanca();
    proxy->defineUrl(url);
    if (proxy->QueryInterface(balanca) != service::S_OK) throw std::runtime_error("QueryInterface");
  }
  // Drops the interface reference before the proxy member is destroyed.
  ~Cliente() { balanca.reset(); }
  // Forwards to the interface, so tests can write `cliente->Gravex()` directly.
  NS_IBalanca::IBalanca* operator->() { return balanca.operator->(); }
};

// Splits on '\n' with getline. A trailing newline adds no empty last element and empty text gives
// an empty vector, so "a\nb\n" becomes {"a", "b"}.
std::vector<std::string> linhas(const std::string& texto) {
  std::vector<std::string> v;
  std::istringstream entrada(texto);
  for (std::string l; std::getline(entrada, l);) v.push_back(l);
  return v;
}

// The service's access-log lines, each whole, among its other lines.
long linhasDeAcesso(const std::string& erros) {
  // A line counts only if it starts with a UTC timestamp, then the loopback client with its port,
  // a quoted request with an upper-case method and a path beginning with '/', and a three-digit
  // status followed by a space. Because each line is searched alone, '^' anchors at that line's
  // start.
  const std::regex acesso(R"(^\d{4}-\d\d-\d\dT\S+Z 127\.0\.0\.1:\d+ "[A-Z]+ /[^"]*" \d{3} )");
  const auto todas = linhas(erros);
  return std::count_if(todas.begin(), todas.end(), [&](const std::string& l) { return std::regex_search(l, acesso); });
}

// A minimal SOAP 1.1 Gravex envelope with no encoding attributes; the bad-request test pairs it
// with the SOAPAction of a different operation.
std::string pedidoGravex() {
  return "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<SOAP-ENV:Body><NS1:Gravex xmlns:NS1=\"urn:Balanca-IBalanca\"/></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

}  // namespace

// The fake library logs each call it receives to FAKE_GRAVEX_LOG and returns FAKE_GRAVEX_PESO as
// its weight. This lets the test check both what the client sees and what the library was asked.
TEST(GravexService, TresOperacoesPeloClienteEOWsdl) {
  tests::PastaTemporaria pasta;
  const auto log = pasta / "chamadas.log";
  Servico servico(pasta, {"--library", kFakeCompleta},
                  {{"FAKE_GRAVEX_LOG", log.string()}, {"FAKE_GRAVEX_PESO", "  1,5 kg "}});
  Cliente cliente(servico.url());
  EXPECT_EQ(cliente->LeConfiguracao(), 0);
  cliente->AlteraConfiguracao(41);
  EXPECT_EQ(cliente->LeConfiguracao(), 41);
  // The weight comes back exactly as the library gave it, with its leading and trailing spaces
  // kept.
  EXPECT_EQ(cliente->Gravex(), "  1,5 kg ");
  // 41: port index 2, model 4, mode 1, in the order the library wants.
  EXPECT_EQ(linhas(tests::leArquivo(log)),
            (std::vector<std::string>{"_AlteraModeloBalanca 4", "_AlteraModoOperacao 1", "_AbrePortaSerial \"COM3\"",
                                      "_Gravex", "_FechaPortaSerial"}));
  // The service checks no word, as the contract says.
  cliente->AlteraConfiguracao(-16);
  // A negative word is stored and read back unchanged.
  EXPECT_EQ(cliente->LeConfiguracao(), -16);

  // Plain HTTP, without the SOAP client, so the test can see status codes and send its own Host
  // headers.
  httplib::Client http("127.0.0.1", servico.porta());
  const auto wsdl = http.Get("/scripts/merak.exe/wsdl/IBalanca");
  ASSERT_TRUE(wsdl);
  EXPECT_EQ(wsdl->status, 200);
  for (const std::string& parte : std::vector<std::string>{"name=\"IBalancaservice\"", "name=\"IBalancaPort\"", "soapAction=\"urn:Balanca-IBalanca#Gravex\"",
        "style=\"rpc\"", "use=\"encoded\"",
        "location=\"http://127.0.0.1:" + std::to_string(servico.porta()) + "/scripts/merak.exe/soap/IBalanca\""})
    EXPECT_NE(wsdl->body.find(parte), std::string::npos) << parte;
  // A name the service was not given is refused, never written into the
  // WSDL; one given with --server-name is the address's host.
  const auto outroHost = http.Get("/scripts/merak.exe/wsdl/IBalanca", {{"Host", "balanca.lan:9000"}});
  ASSERT_TRUE(outroHost);
  // The status is 421 and the body must not echo the refused host.
  EXPECT_EQ(outroHost->status, 421);
  EXPECT_EQ(outroHost->body.find("balanca.lan"), std::string::npos);
}

TEST(GravexService, NomeDadoComServerNameEntraNoWsdl) {
  tests::PastaTemporaria pasta;
  // Two names are given. The second is given in mixed case and queried in lower case below, so
  // name matching ignores case.
  Servico servico(pasta, {"--library", kFakeCompleta, "--server-name", "balanca.lan", "--server-name", "Apelido.Planta"});
  httplib::Client http("127.0.0.1", servico.porta());
  // "localhost:1" was not given with --server-name, yet it is expected to be served too.
  for (const char* host : {"balanca.lan:9000", "apelido.planta", "localhost:1"}) {
    const auto wsdl = http.Get("/scripts/merak.exe/wsdl/IBalanca", {{"Host", host}});
    ASSERT_TRUE(wsdl);
    EXPECT_EQ(wsdl->status, 200) << host;
    // The location repeats the Host header as it was sent, port included.
    EXPECT_NE(wsdl->body.find(std::string("location=\"http://") + host + "/scripts/"), std::string::npos) << host;
  }
  // A name with a space is refused at startup with exit code 2 and a message quoting it.
  tests::Processo ruim(GRAVEX_SERVICE, {"--server-name", "a b", "--listen", "127.0.0.1:0"});
  EXPECT_EQ(ruim.espera(), 2);
  EXPECT_NE(ruim.erros().find("--server-name takes a host name or an IP address, got 'a b'"), std::string::npos)
      << ruim.erros();
}

TEST(GravexService, PalavraSobreviveAoReinicioEOsSinaisParamLimpo) {
  tests::PastaTemporaria pasta;
  {
    Servico servico(pasta, {"--library", kFakeCompleta});
    // This client is a temporary, so it is destroyed at the end of this statement, before the
    // process is signalled.
    Cliente(servico.url())->AlteraConfiguracao(77);
    // SIGTERM must give exit code 0, and the stderr output must say "stopped".
    EXPECT_EQ(servico.processo().termina(SIGTERM), 0);
    EXPECT_NE(servico.processo().erros().find("stopped"), std::string::npos);
  }
  // The first process left the word in the folder's state file as decimal text ending in a
  // newline.
  EXPECT_EQ(tests::leArquivo(pasta / "estado"), "77\n");
  // A fresh process on the same folder reads that file back at startup.
  Servico servico(pasta, {"--library", kFakeCompleta});
  EXPECT_EQ(Cliente(servico.url())->LeConfiguracao(), 77);
  // SIGINT must end the process just as cleanly.
  EXPECT_EQ(servico.processo().termina(SIGINT), 0);
}

TEST(GravexService, PedidosRuinsTemRespostaClaraENaoDerrubamOServico) {
  tests::PastaTemporaria pasta;
  Servico servico(pasta, {"--library", kFakeCompleta});
  httplib::Client http("127.0.0.1", servico.porta());
  const std::string soap = "/scripts/merak.exe/soap/IBalanca";
  // An empty `trecho` accepts any body, because find("") returns 0.
  struct Caso {
    std::string nome, metodo, caminho, corpo, acao;
    int status;
    std::string trecho;
  };
  // A body of 64 KiB plus one byte is the smallest size expected to get 413.
  const std::vector<Caso> casos = {
      {"XML malformado", "POST", soap, "<a>", "", 500, "<faultcode>SOAP-ENV:Client</faultcode>"},
      {"operação desconhecida", "POST", soap,
       "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><b:Tara xmlns:b=\"urn:Balanca-IBalanca\"/>"
       "</e:Body></e:Envelope>",
       "", 500, "Operação desconhecida"},
      {"SOAPAction de outra operação", "POST", soap, pedidoGravex(), "\"urn:Balanca-IBalanca#LeConfiguracao\"", 500,
       "<faultcode>SOAP-ENV:Client</faultcode>"},
      {"SOAP 1.2", "POST", soap,
       "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body/></e:Envelope>", "", 500,
       "SOAP-ENV:VersionMismatch"},
      {"corpo acima de 64 KiB", "POST", soap, std::string(64 * 1024 + 1, ' '), "", 413, ""},
      {"GET no ponto SOAP", "GET", soap, "", "", 405, ""},
      {"POST no WSDL", "POST", "/scripts/merak.exe/wsdl/IBalanca", "x", "", 405, ""},
      {"caminho desconhecido", "GET", "/scripts/merak.exe/soap/Outra", "", "", 404, ""},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    httplib::Headers cabecalhos;
    // The SOAPAction header is sent only when the case gives one.
    if (!caso.acao.empty()) cabecalhos.emplace("SOAPAction", caso.acao);
    const auto r = caso.metodo == "GET" ? http.Get(caso.caminho.c_str(), cabecalhos)
                                        : http.Post(caso.caminho.c_str(), cabecalhos, caso.corpo, "text/xml");
    // A false result means no HTTP answer came back at all, and the transport error is printed.
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, caso.status);
    EXPECT_NE(r->body.find(caso.trecho), std::string::npos) << r->body;
  }
  // An extra request to check the Allow header of the 405; it adds one access-log line.
  const auto naoPermitido = http.Get(soap.c_str());
  ASSERT_TRUE(naoPermitido);
  EXPECT_EQ(naoPermitido->get_header_value("Allow"), "POST");

  // Still serving, and each request left one access-log line.
  EXPECT_EQ(Cliente(servico.url())->LeConfiguracao(), 0);
  // The process is stopped before its stderr output is read, so every log line has been written.
  EXPECT_EQ(servico.processo().termina(SIGTERM), 0);
  // Each case gives one line, plus one for the Allow check and one for the LeConfiguracao call:
  // casos.size() + 2.
  EXPECT_EQ(linhasDeAcesso(servico.processo().erros()), static_cast<long>(casos.size()) + 2);
}

TEST(GravexService, BalancaQueFalhaDaFalhaDoServidorEmPortugues) {
  tests::PastaTemporaria pasta;
  const auto log = pasta / "chamadas.log";
  {
    Servico servico(pasta, {"--library", kFakeCompleta},
                    {{"FAKE_GRAVEX_LOG", log.string()}, {"FAKE_GRAVEX_ABRE", "0"}});
    Cliente cliente(servico.url());
    cliente->AlteraConfiguracao(41);
    try {
      cliente->Gravex();
      ADD_FAILURE() << "a porta abriu";
    } catch (const service::ERemotableException& e) {
      EXPECT_EQ(e.faultCode(), "SOAP-ENV:Server");
      // The word 41 chose COM3, and the message names it.
      EXPECT_EQ(std::string(e.what()), "Could not open the serial port COM3");
    }
    // A port that did not open is neither read nor closed.
    EXPECT_EQ(linhas(tests::leArquivo(log)),
              (std::vector<std::string>{"_AlteraModeloBalanca 4", "_AlteraModoOperacao 1",
                                        "_AbrePortaSerial \"COM3\""}));
  }
  // A second service on the same folder, pointed at a library file that does not exist. It still
  // starts, warns, and keeps the word 41 the first one stored.
  Servico semBiblioteca(pasta, {"--library", (pasta / "nenhuma.so").string()});
  EXPECT_NE(semBiblioteca.processo().erros().find("warning"), std::string::npos);
  Cliente cliente(semBiblioteca.url());
  try {
    cliente->Gravex();
    ADD_FAILURE() << "leu sem biblioteca";
  } catch (const service::ERemotableException& e) {
    EXPECT_EQ(e.faultCode(), "SOAP-ENV:Server");
    // Only the start of the message is checked.
    EXPECT_NE(std::string(e.what()).find("Could not load the library"), std::string::npos) << e.what();
  }
  EXPECT_EQ(cliente->LeConfiguracao(), 41);  // the word itself is still served
}

TEST(GravexService, PalavraQueNaoPodeSerGravadaNaoETomada) {
  tests::PastaTemporaria pasta;
  Servico servico(pasta, {"--library", kFakeCompleta});
  // The first store must succeed while the state file is still a regular file.
  Cliente cliente(servico.url());
  cliente->AlteraConfiguracao(41);
  // The state file's place becomes a folder: the next store must fail.
  std::filesystem::remove(pasta / "estado");
  std::filesystem::create_directory(pasta / "estado");
  try {
    // This store hits a folder where the file should be and must come back as a Server fault.
    cliente->AlteraConfiguracao(3);
    ADD_FAILURE() << "gravou";
  } catch (const service::ERemotableException& e) {
    EXPECT_EQ(e.faultCode(), "SOAP-ENV:Server");
    EXPECT_NE(std::string(e.what()).find("Could not write the configuration to"), std::string::npos);
  }
  // The word in memory stays 41, so a word that could not be stored is not taken.
  EXPECT_EQ(cliente->LeConfiguracao(), 41);
}

TEST(GravexService, VinteClientesAoMesmoTempoLeituraUmaDeCadaVez) {
  tests::PastaTemporaria pasta;
  const auto log = pasta / "chamadas.log";
  Servico servico(pasta, {"--library", kFakeCompleta}, {{"FAKE_GRAVEX_LOG", log.string()}});
  Cliente(servico.url())->AlteraConfiguracao(41);

  // A count of readings, not a stretch of time: the same work on any machine.
  // The deadline only bounds a service that hangs; it is far above what the
  // readings take on a loaded machine.
  constexpr int kClientes = 20, kLeiturasPorCliente = 10;
  // The deadline is checked only between readings, so a reading already under way is never cut
  // short.
  const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The counters are atomic because all twenty threads add to them.
  std::atomic<long> leituras{0}, falhas{0};
  std::vector<std::thread> clientes;
  for (int i = 0; i < kClientes; ++i)
    clientes.emplace_back([&] {
      try {
        Cliente cliente(servico.url());
        for (int n = 0; n < kLeiturasPorCliente && std::chrono::steady_clock::now() < prazo; ++n) {
          // When FAKE_GRAVEX_PESO is not set, the fake's weight is expected to be "1,234 kg". Any
          // other answer counts as a failure.
          if (cliente->Gravex() == "1,234 kg") ++leituras;
          else ++falhas;
        }
      } catch (const std::exception& e) {
        ++falhas;
        std::cerr << e.what() << '\n';
      }
    });
  for (auto& t : clientes) t.join();
  EXPECT_EQ(falhas, 0);
  // With no failures, a shortfall here can only come from the deadline stopping the loops.
  EXPECT_EQ(leituras, kClientes * kLeiturasPorCliente) << "the deadline passed";

  // Serialized: the library saw whole readings, one after the other. Calls
  // of the same moment may share a reading, so there are no more readings
  // than calls, and no fewer than one client's calls, each of which waited
  // for its answer before the next.
  const auto chamadas = linhas(tests::leArquivo(log));
  const std::vector<std::string> leitura{"_AlteraModeloBalanca 4", "_AlteraModoOperacao 1",
                                         "_AbrePortaSerial \"COM3\"", "_Gravex", "_FechaPortaSerial"};
  // The log must hold a whole number of five-call rounds; a cut or mixed round breaks this or the
  // next check.
  ASSERT_EQ(chamadas.size() % leitura.size(), 0u);
  EXPECT_LE(chamadas.size() / leitura.size(), static_cast<size_t>(leituras));
  EXPECT_GE(chamadas.size() / leitura.size(), static_cast<size_t>(kLeiturasPorCliente));
  for (size_t i = 0; i < chamadas.size(); ++i) ASSERT_EQ(chamadas[i], leitura[i % leitura.size()]) << "linha " << i;

  // Each call left its access-log line, whole, though a loop writes the
  // lines of one round together.
  ASSERT_EQ(servico.processo().termina(SIGTERM), 0);
  // One line for the AlteraConfiguracao before the threads, plus 20 × 10 = 200 readings.
  EXPECT_EQ(linhasDeAcesso(servico.processo().erros()), 1 + kClientes * kLeiturasPorCliente);
}

TEST(GravexService, ClienteLentoPerdeAConexaoSemPrenderOsOutros) {
  tests::PastaTemporaria pasta;
  // `--timeout 1` sets how long the server waits on the stalled request below.
  Servico servico(pasta, {"--library", kFakeCompleta, "--timeout", "1"});
  const int lento = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in endereco{};
  endereco.sin_family = AF_INET;
  endereco.sin_port = htons(static_cast<uint16_t>(servico.porta()));
  endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(lento, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco), 0);
  // The headers promise 100 body bytes but only 2 are sent, so the server is left waiting for the
  // rest.
  const std::string metade = "POST /scripts/merak.exe/soap/IBalanca HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n<a";
  ASSERT_EQ(send(lento, metade.data(), metade.size(), 0), static_cast<ssize_t>(metade.size()));

  // Another client is served while the slow one is still stuck.
  EXPECT_EQ(Cliente(servico.url())->LeConfiguracao(), 0);

  // The server gives up on the slow one: its connection ends (generous bound,
  // this is no timing test).
  pollfd p{lento, POLLIN, 0};
  // poll returns 1 once the socket is readable, which covers both an answer and end of stream.
  ASSERT_EQ(poll(&p, 1, 60000), 1);
  char resto[512];
  // Drains until recv returns 0 (closed) or an error.
  while (recv(lento, resto, sizeof resto, 0) > 0) {
  }
  close(lento);
}

TEST(GravexService, LinhaDeComandoEEnderecoOcupado) {
  tests::PastaTemporaria pasta;
  {
    tests::Processo ajuda(GRAVEX_SERVICE, {"--help"});
    EXPECT_NE(ajuda.restoDaSaida().find("Usage: gravex-service"), std::string::npos);
    EXPECT_EQ(ajuda.espera(), 0);
  }
  // Each bad command line must exit with code 2.
  for (const std::vector<std::string>& ruim :
       {std::vector<std::string>{"--listen", "semporta"}, {"--listen", "127.0.0.1:70000"}, {"--bogus"}, {"--state"},
        {"--timeout", "0"}, {"--max-body", "x"}, {"--idle-timeout", "0"}, {"--max-connections", "-1"}, {"stray"}}) {
    tests::Processo p(GRAVEX_SERVICE, ruim);
    EXPECT_EQ(p.espera(), 2) << ruim[0];
    // What is wrong in one line, then where to look.
    const auto erros = linhas(p.erros());
    ASSERT_EQ(erros.size(), 2u) << p.erros();
    // `rfind(..., 0) == 0` checks that the line starts with the program's name.
    EXPECT_EQ(erros[0].rfind("gravex-service: ", 0), 0u) << erros[0];
    EXPECT_EQ(erros[1], "try 'gravex-service --help'");
  }
  {
    tests::Processo versao(GRAVEX_SERVICE, {"--version"});
    EXPECT_TRUE(std::regex_match(versao.linha(), std::regex(R"(gravex-service \d+\.\d+.*)")));
    EXPECT_EQ(versao.espera(), 0);
  }
  Servico servico(pasta, {"--library", kFakeCompleta});
  // The second process gets its own state file, so the only conflict is the address already in
  // use. That failure gives exit code 1, not the 2 of a bad command line.
  tests::Processo segundo(GRAVEX_SERVICE, {"--listen", "127.0.0.1:" + std::to_string(servico.porta()), "--state",
                                           (pasta / "outro").string(), "--library", kFakeCompleta});
  EXPECT_EQ(segundo.espera(), 1);
  EXPECT_NE(segundo.erros().find("Could not listen on 127.0.0.1"), std::string::npos) << segundo.erros();
}

TEST(GravexService, LeABalancaSimuladaPelaBibliotecaDeVerdade) {
  tests::PastaTemporaria pasta;
  // With no arguments, the library is the real one installed beside the program.
  Servico servico(pasta, {});  // libGravex.so beside the program
  Cliente cliente(servico.url());
  cliente->AlteraConfiguracao(NS_IBalanca::empacotaConfiguracao(4, 0, 0));
  // The simulated scale answers with a point and three decimals, unlike the fake's comma.
  EXPECT_TRUE(std::regex_match(cliente->Gravex(), std::regex(R"( *\d+\.\d{3} kg)")));
  cliente->AlteraConfiguracao(NS_IBalanca::empacotaConfiguracao(8, 0, 0));  // "COM9": no such port
  EXPECT_THROW(cliente->Gravex(), service::ERemotableException);
}

namespace {

// Reads the whole file as raw bytes. A missing file yields an empty string, so the comparison
// fails instead of throwing.
std::string arquivoDoFio(const std::string& nome) {
  std::ifstream arquivo(std::string(GRAVEX_FIO_DIR) + "/" + nome, std::ios::binary);
  return {std::istreambuf_iterator<char>(arquivo), {}};
}

// Wraps a body in a SOAP 1.1 envelope with the xsd, xsi and SOAP-ENC prefixes and the
// encodingStyle attribute declared.
std::string envelope(const std::string& corpo) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
         "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body "
         "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">" +
         corpo + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

}  // namespace

// What deployed clients receive, byte for byte: the answers and the WSDL in
// tests/server/fio/ were taken from the service before its HTTP layer was
// built again, and any change to them is a change of the wire.
TEST(GravexService, RespostasEWsdlByteAByte) {
  tests::PastaTemporaria pasta;
  Servico servico(pasta, {"--library", kFakeCompleta}, {{"FAKE_GRAVEX_PESO", "  1,5 kg "}});
  httplib::Client http("127.0.0.1", servico.porta());
  const std::string soap = "/scripts/merak.exe/soap/IBalanca";
  struct Caso {
    const char* acao;
    std::string pedido;
    int status;
    const char* arquivo;
  } casos[] = {
      {"AlteraConfiguracao",
       envelope("<NS1:AlteraConfiguracao xmlns:NS1=\"urn:Balanca-IBalanca\"><Configuracao "
                "xsi:type=\"xsd:int\">41</Configuracao></NS1:AlteraConfiguracao>"),
       200, "alteraconfiguracao.xml"},
      {"LeConfiguracao", envelope("<NS1:LeConfiguracao xmlns:NS1=\"urn:Balanca-IBalanca\"/>"), 200,
       "leconfiguracao-41.xml"},
      {"Gravex", envelope("<NS1:Gravex xmlns:NS1=\"urn:Balanca-IBalanca\"/>"), 200, "gravex.xml"},
      {"Outra", envelope("<NS1:Outra xmlns:NS1=\"urn:Balanca-IBalanca\"/>"), 500, "operacao-desconhecida.xml"},
      {"Gravex", "<SOAP-ENV:Envelope><oops", 500, "xml-malformado.xml"},
      {"AlteraConfiguracao", envelope("<NS1:AlteraConfiguracao xmlns:NS1=\"urn:Balanca-IBalanca\"/>"), 500,
       "sem-parametro.xml"},
  };
  // The cases run in order: the LeConfiguracao case reads back the 41 stored by the first case,
  // hence `leconfiguracao-41.xml`.
  for (const auto& c : casos) {
    // Each case sends its operation as a quoted SOAPAction; the malformed one still names Gravex.
    const auto r = http.Post(soap, {{"SOAPAction", std::string("\"urn:Balanca-IBalanca#") + c.acao + "\""}}, c.pedido,
                             "text/xml");
    ASSERT_TRUE(r) << c.arquivo;
    EXPECT_EQ(r->status, c.status) << c.arquivo;
    // The header is compared exactly, charset included.
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/xml; charset=utf-8") << c.arquivo;
    EXPECT_EQ(r->body, arquivoDoFio(c.arquivo)) << c.arquivo;
  }
  const auto wsdl = http.Get("/scripts/merak.exe/wsdl/IBalanca");
  ASSERT_TRUE(wsdl);
  EXPECT_EQ(wsdl->status, 200);
  EXPECT_EQ(wsdl->get_header_value("Content-Type"), "text/xml; charset=utf-8");
  // The saved WSDL holds @PORTA@ where the port goes, because the service's port changes on every
  // run.
  EXPECT_EQ(wsdl->body,
            std::regex_replace(arquivoDoFio("wsdl.xml"), std::regex("@PORTA@"), std::to_string(servico.porta())));
}

// A weight with a right-to-left override and 8-bit bytes that Windows-1252
// leaves undefined: the page's JSON reading carries the same characters,
// with the bidi and C1 controls as \u escapes, never as raw bytes.
TEST(GravexService, LeituraDaPaginaEscapaControlesBidiEC1) {
  tests::PastaTemporaria pasta;
  // The override character is sent as three UTF-8 bytes, and the last two bytes are single bytes
  // that are not UTF-8.
  Servico servico(pasta, {"--library", kFakeCompleta}, {{"FAKE_GRAVEX_PESO", "\xe2\x80\xae 1,5 kg \x9d\xb0"}});
  httplib::Client http("127.0.0.1", servico.porta());
  // The page's reading endpoint takes a POST with an empty body.
  const auto r = http.Post("/api/leitura", "", "text/plain");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_NE(r->body.find(R"("weight":"\u202e 1,5 kg \u009d°")"), std::string::npos) << r->body;
  // Neither the raw override bytes nor a UTF-8 encoded 0x9D may appear in the body.
  EXPECT_EQ(r->body.find("\xe2\x80\xae"), std::string::npos);
  EXPECT_EQ(r->body.find("\xc2\x9d"), std::string::npos);
}
