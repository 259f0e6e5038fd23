// GET /metrics of a real gravex-service after a known sequence of calls:
// exact counts, and a text promtool finds nothing to fix in; who may scrape
// without credentials.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <thread>

#include "server/Acesso.h"
#include "server/Enderecos.h"
#include "server/Metricas.h"
#include "tests/support/ServicoRodando.h"

namespace {

using tests::kFakeCompleta;

// Drives a running service through known HTTP, SOAP and Modbus TCP exchanges, then scrapes
// /metrics and checks each expected series by its exact value. The whole scraped text also goes to
// promtool, which must exit 0 and print nothing. The registry is tested on its own as well, with
// no service running. The helpers each do one thing: valor pulls one sample's number out of the
// text, status makes one HTTP request from a chosen loopback address, and trocaModbus makes one
// raw Modbus exchange. Each test starts its own service in its own temporary folder, so counts
// never carry over from one test to the next.
const std::string kSoap = "/scripts/merak.exe/soap/IBalanca";

// Wraps an operation element in a SOAP 1.1 envelope with the namespace the endpoint expects.
// `dentro` goes in verbatim, so envelope("AlteraConfiguracao", "<Configuracao>41</Configuracao>")
// carries the word 41 that the scrape later reports.
std::string envelope(const std::string& operacao, const std::string& dentro = "") {
  return "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><b:" + operacao +
         " xmlns:b=\"urn:Balanca-IBalanca\">" + dentro + "</b:" + operacao + "></e:Body></e:Envelope>";
}

// The value of the sample named exactly `serie`; -1 when there is none.
double valor(const std::string& texto, const std::string& serie) {
  // The leading newline and trailing space anchor the match to a whole series name at the start of
  // a line. Looking up "g" therefore never hits a "g_total" line or a labelled "g{...}" line.
  const auto linha = "\n" + serie + " ";
  // Prefixing the text with a newline lets the very first line match too, and i then points at
  // that newline. So the value starts at i + linha.size() - 1 in the unprefixed text: for "g 12\n"
  // and serie "g", linha is "\ng " (3 chars), i is 0, and substr(2) gives "12\n", which stod reads
  // as 12.
  const auto i = ("\n" + texto).find(linha);
  if (i == std::string::npos) return -1;
  return std::stod(texto.substr(i + linha.size() - 1));
}

// promtool's verdict on the text: its exit status and what it said.
std::pair<int, std::string> promtool(const tests::PastaTemporaria& pasta, const std::string& texto) {
  // promtool reads the metrics from a file in `pasta` through its standard input. 2>&1 folds its
  // complaints into the captured output, so a lint warning makes the output non-empty even when
  // the exit status is 0.
  tests::escreveArquivo(pasta / "metricas.txt", texto);
  const std::string comando =
      std::string(GRAVEX_PROMTOOL) + " check metrics < '" + (pasta / "metricas.txt").string() + "' 2>&1";
  FILE* p = popen(comando.c_str(), "r");
  std::string saida;
  char bloco[512];
  while (size_t n = fread(bloco, 1, sizeof bloco, p)) saida.append(bloco, n);
  // pclose waits for promtool and returns its wait status, and WEXITSTATUS extracts the exit code
  // from it.
  return {WEXITSTATUS(pclose(p)), saida};
}

// The registry alone: families in the order given, a closed label's values
// at zero from the series' start (a value outside them not counted), open
// labels as they come, escaped, cumulative buckets, and the samples of the
// moment in their family's place.
TEST(Metricas, FamiliasNaOrdemComValoresFechadosEBaldes) {
  using server::Familia;
  using enum server::TipoDeFamilia;
  // The last label is closed to "a" and "b". Once a COM1 series exists, both kinds show, "a" at 0,
  // while "c" below adds no line at all.
  const Familia porTipo{"t_total", Contador, "By kind.", {"port", "kind"}, {"a", "b"}};
  const Familia aberta{"o_total", Contador, "Open.", {"name"}};
  const Familia tempo{"d_seconds", Histograma, "Time.", {"port"}, {}, {0.5, 1}};
  const Familia agora{"g", Medidor, "Now.", {"port"}};
  // A family whose only label is closed shows every value at zero without any soma call, as the
  // expected u_total lines show.
  const Familia soUm{"u_total", Contador, "One label, closed.", {"k"}, {"x", "y"}};
  server::Metricas m({&porTipo, &aberta, &tempo, &agora, &soUm});
  m.soma(porTipo, {"COM1", "b"}, 2);
  m.soma(porTipo, {"COM1", "c"});  // not one of its values
  // A quote and a newline in a label value come out as backslash-quote and backslash-n.
  m.soma(aberta, {"q\"u\no"});
  // Buckets compare with <=: 0.5 lands in le="0.5" and every bucket above it, while 3 lands only
  // in +Inf. The buckets therefore read 1, 1, 2, with sum 3.5 and count 2.
  m.observa(tempo, {"COM1"}, 0.5);
  m.observa(tempo, {"COM1"}, 3);
  // Gauge samples are handed to texto at render time rather than stored, yet they print at their
  // family's position, between d_seconds and u_total.
  EXPECT_EQ(m.texto({{&agora, {"COM2"}, 12.345}}),
            "# HELP t_total By kind.\n# TYPE t_total counter\n"
            "t_total{port=\"COM1\",kind=\"a\"} 0\nt_total{port=\"COM1\",kind=\"b\"} 2\n"
            "# HELP o_total Open.\n# TYPE o_total counter\n"
            "o_total{name=\"q\\\"u\\no\"} 1\n"
            "# HELP d_seconds Time.\n# TYPE d_seconds histogram\n"
            "d_seconds_bucket{port=\"COM1\",le=\"0.5\"} 1\nd_seconds_bucket{port=\"COM1\",le=\"1\"} 1\n"
            "d_seconds_bucket{port=\"COM1\",le=\"+Inf\"} 2\nd_seconds_sum{port=\"COM1\"} 3.5\n"
            "d_seconds_count{port=\"COM1\"} 2\n"
            "# HELP g Now.\n# TYPE g gauge\ng{port=\"COM2\"} 12.345\n"
            "# HELP u_total One label, closed.\n# TYPE u_total counter\nu_total{k=\"x\"} 0\nu_total{k=\"y\"} 0\n");
}

TEST(Metricas, ContagensExatasDepoisDeUmaSequenciaConhecidaEPromtoolAceita) {
  tests::PastaTemporaria pasta;
  // A per-client cap of 3: this client's kept connection plus b and c fill it further down.
  tests::ServicoRodando servico(pasta, {"--library", kFakeCompleta, "--max-connections-per-client", "3"});
  httplib::Client http("127.0.0.1", servico.porta());
  // Keep-alive holds one connection for every call of this client. That is why
  // gravex_open_connections is 1 at scrape time, and why this connection counts toward the cap.
  http.set_keep_alive(true);
  const auto post = [&](const std::string& corpo) {
    const auto r = http.Post(kSoap.c_str(), corpo, "text/xml");
    return r ? r->status : -1;
  };
  EXPECT_EQ(post(envelope("Gravex")), 200);
  EXPECT_EQ(post(envelope("Gravex")), 200);
  EXPECT_EQ(post(envelope("LeConfiguracao")), 200);
  EXPECT_EQ(post(envelope("AlteraConfiguracao", "<Configuracao>41</Configuracao>")), 200);
  EXPECT_EQ(post("<a>"), 500);  // Client
  // A SOAP 1.2 envelope namespace gives the second unknown/500 request and the VersionMismatch
  // fault.
  EXPECT_EQ(post("<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body/></e:Envelope>"), 500);
  EXPECT_EQ(http.Get("/scripts/merak.exe/wsdl/IBalanca")->status, 200);
  // This is the first of three "other"/404 requests; b and c add the rest. d's request is refused,
  // so it is counted only as a refusal.
  EXPECT_EQ(http.Get("/nada")->status, 404);
  {
    // Two more kept connections fill this client's cap: the fourth is refused.
    httplib::Client b("127.0.0.1", servico.porta()), c("127.0.0.1", servico.porta()),
        d("127.0.0.1", servico.porta());
    b.set_keep_alive(true);
    c.set_keep_alive(true);
    ASSERT_TRUE(b.Get("/nada"));
    ASSERT_TRUE(c.Get("/nada"));
    // d's connection is over the cap, so it gets 503 and adds 1 to the connections_per_client
    // refusals.
    const auto recusada = d.Get("/nada");
    ASSERT_TRUE(recusada);
    EXPECT_EQ(recusada->status, 503);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the closed ones counted out

  const auto r = http.Get("/metrics");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  const std::string& m = r->body;
  // Zero-valued series are listed too, so they must be present: valor returns -1 for a missing
  // series, and -1 never equals 0.
  const std::vector<std::pair<std::string, double>> esperadas = {
      {R"(gravex_http_requests_total{operation="Gravex",status="200"})", 2},
      {R"(gravex_http_requests_total{operation="LeConfiguracao",status="200"})", 1},
      {R"(gravex_http_requests_total{operation="AlteraConfiguracao",status="200"})", 1},
      {R"(gravex_http_requests_total{operation="unknown",status="500"})", 2},
      {R"(gravex_http_requests_total{operation="wsdl",status="200"})", 1},
      {R"(gravex_http_requests_total{operation="other",status="404"})", 3},
      {R"(gravex_soap_faults_total{kind="Client"})", 1},
      {R"(gravex_soap_faults_total{kind="VersionMismatch"})", 1},
      {R"(gravex_soap_faults_total{kind="Server"})", 0},
      {R"(gravex_readings_total{port="COM1",outcome="weight"})", 2},
      {R"(gravex_readings_total{port="COM1",outcome="port_not_opened"})", 0},
      {R"(gravex_reading_duration_seconds_count{port="COM1"})", 2},
      {R"(gravex_reading_duration_seconds_bucket{port="COM1",le="+Inf"})", 2},
      {R"(gravex_refused_connections_total{limit="connections_per_client"})", 1},
      {R"(gravex_refused_connections_total{limit="connections"})", 0},
      {R"(gravex_open_connections)", 1},
      {R"(gravex_configuration_word)", 41},
      {R"(gravex_build_info{version=")" GRAVEX_VERSAO_TESTE R"("})", 1},
  };
  // On failure, the whole scraped text is printed next to the series that did not match.
  for (const auto& [serie, n] : esperadas) EXPECT_EQ(valor(m, serie), n) << serie << "\n" << m;

  const auto [status, saida] = promtool(pasta, m);
  EXPECT_EQ(status, 0) << saida;
  EXPECT_EQ(saida, "") << m;
  // Only GET is served on /metrics. This check runs last so its request cannot change the counts
  // above.
  EXPECT_EQ(http.Post("/metrics", "", "text/plain")->status, 405);
}

TEST(Metricas, PortaQueNaoAbreContaComoTalEComoFalhaDoServidor) {
  tests::PastaTemporaria pasta;
  // FAKE_GRAVEX_ABRE=0 in the service's environment makes opening the port fail, so the single
  // Gravex call takes the failure path.
  tests::ServicoRodando servico(pasta, {"--library", kFakeCompleta}, {{"FAKE_GRAVEX_ABRE", "0"}});
  httplib::Client http("127.0.0.1", servico.porta());
  const auto r = http.Post(kSoap.c_str(), envelope("Gravex"), "text/xml");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  const std::string m = http.Get("/metrics")->body;
  // The one failed reading is counted under port_not_opened, not weight. It also raises one Server
  // fault and one Gravex/500 request.
  EXPECT_EQ(valor(m, R"(gravex_readings_total{port="COM1",outcome="port_not_opened"})"), 1) << m;
  EXPECT_EQ(valor(m, R"(gravex_readings_total{port="COM1",outcome="weight"})"), 0);
  // This library cannot say why.
  EXPECT_EQ(valor(m, R"(gravex_port_open_failures_total{port="COM1",reason="unknown"})"), 1);
  EXPECT_EQ(valor(m, R"(gravex_soap_faults_total{kind="Server"})"), 1);
  EXPECT_EQ(valor(m, R"(gravex_http_requests_total{operation="Gravex",status="500"})"), 1);
}

// Whether this machine has ::1 to listen on and, for a socket of [::],
// takes IPv4 clients too (net.ipv6.bindv6only off).
bool temIpv6() {
  // Binding a fresh socket to ::1 on port 0 succeeds only where the host has IPv6 loopback. Only
  // the result is kept, and the socket is closed at once.
  const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 endereco{};
  endereco.sin6_family = AF_INET6;
  endereco.sin6_addr = in6addr_loopback;
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) == 0;
  close(fd);
  return ok;
}
// rfind at position 0 is a starts-with test, true only when the sysctl text begins with "0". An
// empty result gives false, which skips the mapped-client case.
bool pilhaDupla() { return tests::leArquivo("/proc/sys/net/ipv6/bindv6only").rfind("0", 0) == 0; }

// The status of one request from `cliente` (an address of this machine's
// loopback, which is then the request's source); -1 when none came.
int status(const std::string& cliente, int porta, const std::string& metodo, const std::string& caminho,
           const std::string& usuario = {}, const std::string& senha = {}) {
  // The client connects to `cliente` itself, so the service sees the request coming from that
  // loopback address.
  httplib::Client http(cliente, porta);
  http.set_connection_timeout(5, 0);
  http.set_read_timeout(5, 0);
  // Credentials are set only for a non-empty user, so the default call is an anonymous request.
  if (!usuario.empty()) http.set_basic_auth(usuario.c_str(), senha.c_str());
  // POST always carries a valid LeConfiguracao envelope; any other method is sent as GET.
  const auto r = metodo == "POST" ? http.Post(caminho.c_str(), envelope("LeConfiguracao"), "text/xml")
                                  : http.Get(caminho.c_str());
  return r ? r->status : -1;
}

TEST(Metricas, PublicasSoParaOLoopbackQualquerQueSejaOEnderecoOuvido) {
  // The rule itself, for clients a test on loopback cannot be.
  for (const auto& [ip, loopback] : std::vector<std::pair<std::string, bool>>{
           {"127.0.0.1", true}, {"127.9.8.7", true}, {"::1", true}, {"::ffff:127.0.0.1", true},
           {"::ffff:10.0.0.1", false}, {"10.0.0.1", false}, {"192.168.0.10", false}, {"0.0.0.0", false},
           {"::", false}, {"::127.0.0.1", false}, {"fe80::1", false}, {"fd00::1", false}, {"", false},
           {"localhost", false}})
    EXPECT_EQ(server::ehLoopback(ip), loopback) << ip;

  tests::PastaTemporaria pasta;
  const auto usuarios = pasta / "usuarios";
  const std::string senha = "s3nh4-do-prometheus";
  // A single reader user with a hashed password backs the authenticated scrape in every case.
  server::gravaUsuario(usuarios, {"leitor", server::hashDaSenha(senha), server::Papel::Leitor});
  const bool ipv6 = temIpv6();
  // Users without TLS off loopback need --allow-plain-http-auth.
  const std::vector<std::string> todos4 = {"--listen", "0.0.0.0:0", "--allow-plain-http-auth", "--metrics-public"};
  const std::vector<std::string> todos6 = {"--listen", "[::]:0", "--allow-plain-http-auth", "--metrics-public"};
  // metricasSemCredenciais is the status expected for an anonymous scrape; precisa6 marks cases
  // that need IPv6 loopback.
  struct Caso {
    const char* nome;
    std::vector<std::string> opcoes;
    std::string cliente;
    int metricasSemCredenciais;
    bool precisa6 = false;
  };
  const std::vector<Caso> casos = {
      {"sem a opção", {}, "127.0.0.1", 401},
      {"com a opção", {"--metrics-public"}, "127.0.0.1", 200},
      {"em todos os endereços IPv4", todos4, "127.0.0.1", 200},
      {"em ::1", {"--listen", "[::1]:0", "--metrics-public"}, "::1", 200, true},
      {"em [::], cliente ::1", todos6, "::1", 200, true},
      {"em [::], cliente 127.0.0.1 mapeado", todos6, "127.0.0.1", 200, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    if (c.precisa6 && (!ipv6 || (c.cliente == "127.0.0.1" && !pilhaDupla()))) {
      std::printf("skipped '%s': no ::1 or no dual-stack socket here\n", c.nome);
      continue;
    }
    auto opcoes = c.opcoes;
    // The fake library and the users file are appended after each case's own options. Each
    // iteration starts a fresh service that stops when the iteration ends.
    opcoes.insert(opcoes.end(), {"--library", kFakeCompleta, "--users", usuarios.string()});
    tests::ServicoRodando servico(pasta, opcoes);
    const int porta = servico.porta();
    // Only this anonymous scrape depends on --metrics-public; the authenticated scrape below must
    // return 200 in every case.
    EXPECT_EQ(status(c.cliente, porta, "GET", "/metrics"), c.metricasSemCredenciais);
    EXPECT_EQ(status(c.cliente, porta, "GET", "/metrics", "leitor", senha), 200);
    // Every other path still asks.
    for (const auto& [metodo, caminho] : std::vector<std::pair<std::string, std::string>>{
             {"POST", kSoap}, {"GET", "/scripts/merak.exe/wsdl/IBalanca"}, {"GET", "/"}, {"GET", "/events"}})
      EXPECT_EQ(status(c.cliente, porta, metodo, caminho), 401) << metodo << " " << caminho;
  }
}

}  // namespace

namespace {

// One Modbus exchange on a fresh connection: the answer's PDU.
std::vector<uint8_t> trocaModbus(int porta, std::vector<uint8_t> pdu, uint8_t unidade = 1) {
  // The MBAP header holds transaction 1, protocol 0, a length counting the unit byte plus the PDU,
  // then the unit. For the 5-byte read PDU the length is 6.
  std::vector<uint8_t> q{0, 1, 0, 0, 0, static_cast<uint8_t>(pdu.size() + 1), unidade};
  q.insert(q.end(), pdu.begin(), pdu.end());
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(porta));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval prazo{5, 0};
  // A 5-second receive timeout keeps a silent server from hanging the test; recv then fails and an
  // empty vector comes back.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &prazo, sizeof prazo);
  // 260 bytes hold the largest Modbus TCP frame: the 7-byte header plus a 253-byte PDU.
  std::vector<uint8_t> r(260);
  ssize_t n = -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      send(fd, q.data(), q.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(q.size()))
    n = recv(fd, r.data(), r.size(), 0);
  close(fd);
  // Anything no longer than the 7-byte header gives an empty PDU, including a failed connect, send
  // or recv. Otherwise the header is dropped and the rest returned.
  return n > 7 ? std::vector<uint8_t>(r.begin() + 7, r.begin() + n) : std::vector<uint8_t>{};
}

}  // namespace

TEST(Metricas, ModbusContaPedidosExcecoesERecusas) {
  tests::PastaTemporaria pasta;
  // Modbus listens on an ephemeral port, which the test learns from the service's log.
  tests::ServicoRodando servico(pasta, {"--library", kFakeCompleta, "--metrics-public", "--modbus", "127.0.0.1:0"});
  std::smatch m;
  std::string erros;
  // Polls the log every 50 ms, up to 100 times (about 5 s), until the line naming the bound port
  // appears.
  for (int i = 0; i < 100 && !std::regex_search(erros, m, std::regex(R"(Modbus TCP on 127\.0\.0\.1:(\d+))")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    erros = servico.processo().erros();
  }
  ASSERT_FALSE(m.empty()) << erros;
  const int porta = std::stoi(m[1]);
  // Function 4 reads 6 input registers from address 0: function code, byte count and 12 data bytes
  // make 14.
  EXPECT_EQ(trocaModbus(porta, {4, 0, 0, 0, 6}).size(), 14u);
  // An exception reply sets the high bit of the function code (0x84 = 0x80 | 4) and carries the
  // exception code, here 3.
  EXPECT_EQ(trocaModbus(porta, {4}), (std::vector<uint8_t>{0x84, 3})) << "a PDU that is not whole";
  EXPECT_EQ(trocaModbus(porta, {0x11}), (std::vector<uint8_t>{0x91, 1}));
  // Unit 9 is not served, so the reply is exception 10.
  EXPECT_EQ(trocaModbus(porta, {4, 0, 0, 0, 6}, 9), (std::vector<uint8_t>{0x84, 10}));
  EXPECT_EQ(trocaModbus(porta, {6, 0, 0, 0, 1}), (std::vector<uint8_t>{0x86, 1})) << "no --modbus-commands";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the closed ones counted out

  httplib::Client http("127.0.0.1", servico.porta());
  const auto r = http.Get("/metrics");
  ASSERT_TRUE(r);
  // Five requests in all, each counted even when it ends in an exception: two with code 1, one
  // with 3 and one with 10. The write was not taken, and after the pause no connection is open.
  const std::vector<std::pair<std::string, double>> esperadas = {
      {"gravex_modbus_requests_total", 5},
      {R"(gravex_modbus_exceptions_total{code="1"})", 2},
      {R"(gravex_modbus_exceptions_total{code="2"})", 0},
      {R"(gravex_modbus_exceptions_total{code="3"})", 1},
      {R"(gravex_modbus_exceptions_total{code="10"})", 1},
      {R"(gravex_modbus_refused_connections_total{reason="connections_per_client"})", 0},
      {R"(gravex_modbus_commands_total{taken="true"})", 0},
      {"gravex_modbus_expired_connections_total", 0},
      {"gravex_modbus_open_connections", 0},
  };
  for (const auto& [serie, n] : esperadas) EXPECT_EQ(valor(r->body, serie), n) << serie << "\n" << r->body;
  const auto [status, saida] = promtool(pasta, r->body);
  EXPECT_EQ(status, 0) << saida;
  EXPECT_EQ(saida, "") << r->body;
}
