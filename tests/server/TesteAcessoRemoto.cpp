// The service's TLS, users, read-only mode and allowed networks, seen from a
// real client over loopback.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/AcessoTlsTeste.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/support/Processo.h"
#include "tests/support/ServicoRodando.h"

namespace {

using namespace std::chrono_literals;

// SOAP path the service answers on; Cliente::pede sends a POST here whenever it is given a
// non-empty body.
constexpr const char* kSoap = "/scripts/merak.exe/soap/IBalanca";
// WSDL path, fetched with a GET (empty body); tests check that its location attribute follows the
// scheme and Host the client used.
constexpr const char* kWsdl = "/scripts/merak.exe/wsdl/IBalanca";
// Passwords of the two users made in SetUp; CadaPedidoTemSeuStatusESuaFalha searches the service's
// log for them, and for their common prefix, and expects none there.
constexpr const char* kSenhaLeitor = "s3nh4-do-leitor";
constexpr const char* kSenhaChefe = "s3nh4-do-chefe";

// Wraps `operacao` in a SOAP 1.1 envelope whose body element is that operation in the service's
// namespace, with `parametros` as raw inner XML; envelope("LeConfiguracao") gives an empty
// LeConfiguracao element.
std::string envelope(const std::string& operacao, const std::string& parametros = "") {
  return "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<SOAP-ENV:Body><NS1:" + operacao + " xmlns:NS1=\"urn:Balanca-IBalanca\">" + parametros + "</NS1:" +
         operacao + "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Result of one Cliente::pede; status stays 0 when no HTTP answer came, as when the service closes
// the connection, and erro then holds libcurl's failure code.
struct Resposta {
  CURLcode erro = CURLE_OK;
  long status = 0;
  std::string corpo, cabecalho, subject;
  // libcurl's count of connections opened for this transfer: 0 means a connection kept alive from
  // an earlier call on the same handle carried it.
  long conexoesNovas = 0;
};

// One libcurl handle: kept between calls, it keeps its connection alive.
class Cliente {
 public:
  // The easy handle is created once and reused by every pede call, which is what lets libcurl keep
  // the connection open; an empty `ca` leaves libcurl's default trust store.
  explicit Cliente(std::string ca = {}) : ca_(std::move(ca)), curl_(curl_easy_init()) {}
  ~Cliente() { curl_easy_cleanup(curl_); }

  // `mais`: header lines besides (or instead of) Content-Type: text/xml.
  Resposta pede(const std::string& url, const std::string& corpo = {}, const std::vector<std::string>& mais = {}) {
    Resposta r;
    // Options set on an easy handle persist between transfers, so each call sets every option it
    // relies on again.
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 20L);
    if (!ca_.empty()) curl_easy_setopt(curl_, CURLOPT_CAINFO, ca_.c_str());
    // Asks libcurl to collect the peer's certificate chain, read back below into subject.
    curl_easy_setopt(curl_, CURLOPT_CERTINFO, 1L);
    // A caller's own Content-Type replaces the default text/xml; otherwise text/xml leads the list
    // and the lines of `mais` follow it.
    const bool tipo = std::any_of(mais.begin(), mais.end(), [](const std::string& m) { return m.rfind("Content-Type:", 0) == 0; });
    curl_slist* campos = tipo ? nullptr : curl_slist_append(nullptr, "Content-Type: text/xml");
    for (const auto& m : mais) campos = curl_slist_append(campos, m.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, campos);
    // HTTPGET turns a reused handle back from an earlier POST; COPYPOSTFIELDS copies the body, so
    // it need not outlive the call, and makes the request a POST.
    if (corpo.empty()) curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    else curl_easy_setopt(curl_, CURLOPT_COPYPOSTFIELDS, corpo.c_str());
    // The unary plus turns the capture-less lambda into a plain function pointer, the type
    // libcurl's C callback option expects; libcurl passes size as 1, so n is the byte count, and
    // returning n tells it every byte was taken.
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, +[](char* p, size_t, size_t n, void* s) {
      static_cast<std::string*>(s)->append(p, n);
      return n;
    });
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &r.corpo);
    // Every header line of the answer is appended, so searches in cabecalho see the whole header
    // block.
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, +[](char* p, size_t, size_t n, void* s) {
      static_cast<std::string*>(s)->append(p, n);
      return n;
    });
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &r.cabecalho);
    r.erro = curl_easy_perform(curl_);
    // The header list must stay alive through curl_easy_perform and is freed only after it.
    curl_slist_free_all(campos);
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &r.status);
    curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &r.conexoesNovas);
    curl_certinfo* cadeia = nullptr;
    // The first certificate libcurl reports is the service's own; its "Subject:" line is kept,
    // e.g. one holding "O = Primeiro" after SetUp.
    if (curl_easy_getinfo(curl_, CURLINFO_CERTINFO, &cadeia) == CURLE_OK && cadeia && cadeia->num_of_certs > 0)
      for (curl_slist* c = cadeia->certinfo[0]; c; c = c->next)
        if (std::string(c->data).rfind("Subject:", 0) == 0) r.subject = c->data;
    return r;
  }

 private:
  std::string ca_;
  CURL* curl_;
};

// "https://user:pw@127.0.0.1:PORT" + caminho.
std::string url(const char* esquema, int porta, const std::string& caminho, const std::string& credenciais = {}) {
  return std::string(esquema) + "://" + (credenciais.empty() ? "" : credenciais + "@") + "127.0.0.1:" +
         std::to_string(porta) + caminho;
}

// A connection to 127.0.0.1:`porta` from `origem` (any of 127.0.0.0/8, all
// on lo); -1 when that address cannot be bound.
int conectaDe(const std::string& origem, int porta, bool bloqueia) {
  // Non-blocking sockets let one poll loop hold many connections at once; the blocking form is for
  // a thread that simply waits for its answer.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (bloqueia ? 0 : SOCK_NONBLOCK), 0);
  sockaddr_in de{}, para{};
  de.sin_family = para.sin_family = AF_INET;
  ::inet_pton(AF_INET, origem.c_str(), &de.sin_addr);
  ::inet_pton(AF_INET, "127.0.0.1", &para.sin_addr);
  para.sin_port = htons(static_cast<uint16_t>(porta));
  // Binding before connecting fixes the source address, so the service sees the connection as
  // coming from `origem`; a non-blocking connect still in progress counts as success.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&de), sizeof de) != 0 ||
      (::connect(fd, reinterpret_cast<sockaddr*>(&para), sizeof para) != 0 && errno != EINPROGRESS)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A GET with Basic credentials.
std::string getCom(const std::string& usuario, const std::string& senha) {
  // Encodes "usuario:senha" in base64 by hand, three bytes to four letters; the last group is
  // padded with zero bits and '=' marks: "ab" gives three letters and one '=', "a" two letters and
  // two '='.
  static constexpr char kAlfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string claro = usuario + ":" + senha;
  std::string base64;
  for (size_t i = 0; i < claro.size(); i += 3) {
    uint32_t bloco = 0;
    for (size_t k = 0; k < 3; ++k)
      bloco = bloco << 8 | (i + k < claro.size() ? static_cast<uint8_t>(claro[i + k]) : 0u);
    // claro.size() - i is the count of bytes left from this group on; three or more fill all four
    // letters, fewer leave '=' in the last places.
    for (size_t k = 0; k < 4; ++k)
      base64 += k <= claro.size() - i ? kAlfabeto[bloco >> (18 - 6 * k) & 63] : '=';
  }
  return "GET /api/estado HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " + base64 + "\r\n\r\n";
}

// The status of the first whole answer in `dados`, and its length; 0 while
// it is not all there.
std::pair<int, size_t> respostaInteira(const std::string& dados) {
  // The header block ends at the first blank line; fewer than 12 bytes cannot hold "HTTP/1.1 " and
  // a three-digit status.
  const auto fim = dados.find("\r\n\r\n");
  if (fim == std::string::npos || dados.size() < 12) return {0, 0};
  size_t corpo = 0;
  // Only a Content-Length inside the header block counts; without one the body is taken as empty.
  if (const auto c = dados.find("Content-Length: "); c != std::string::npos && c < fim)
    corpo = std::stoul(dados.substr(c + 16));
  // Example: a header block ending at offset 100 with Content-Length: 20 needs 124 bytes before
  // the call returns the status and 124, which the caller erases to reach the next answer.
  if (dados.size() < fim + 4 + corpo) return {0, 0};
  // The status code sits at offset 9, right after "HTTP/1.1 ".
  return {std::stoi(dados.substr(9, 3)), fim + 4 + corpo};
}

class AcessoRemoto : public ::testing::Test {
 protected:
  void SetUp() override {
    // acesso_ is an optional so it can be built here from pasta_; declared after pasta_, it is
    // destroyed before the folder goes. "Primeiro" reappears as the certificate subject's O.
    acesso_.emplace(pasta_, "Primeiro");
    // leitor gets adicionaUsuario's default role and chefe "admin"; both must exit with 0 before
    // any test body runs.
    ASSERT_EQ(acesso_->adicionaUsuario("leitor", kSenhaLeitor), 0);
    ASSERT_EQ(acesso_->adicionaUsuario("chefe", kSenhaChefe, "admin"), 0);
  }
  std::filesystem::path usuarios() const { return acesso_->usuarios(); }
  std::string ca() const { return acesso_->ca().string(); }

  tests::PastaTemporaria pasta_;
  std::optional<tests::AcessoTlsTeste> acesso_;
};

TEST_F(AcessoRemoto, CadaPedidoTemSeuStatusESuaFalha) {
  tests::ServicoRodando servico(pasta_, acesso_->opcoes());
  ASSERT_EQ(servico.url().rfind("https://", 0), 0u) << servico.url();
  const int porta = servico.porta();
  // Basic credentials written as URL user parts, "name:password".
  const std::string leitor = std::string("leitor:") + kSenhaLeitor, chefe = std::string("chefe:") + kSenhaChefe;
  // Only chefe's call with this body may take effect; the read after the cases looks for its 7.
  const std::string altera = envelope("AlteraConfiguracao", "<Configuracao>7</Configuracao>");

  struct Caso {
    const char* nome;
    std::string url;
    std::string corpo;
    long status;  // 0: the connection is closed without an answer
    const char* noCorpo;
  } casos[] = {
      {"sem credenciais", url("https", porta, kSoap), envelope("LeConfiguracao"), 401, "401 Unauthorized"},
      {"senha errada", url("https", porta, kSoap, "leitor:errada"), envelope("LeConfiguracao"), 401, ""},
      {"nome desconhecido", url("https", porta, kSoap, "ninguem:x"), envelope("LeConfiguracao"), 401, ""},
      {"leitor lê", url("https", porta, kSoap, leitor), envelope("LeConfiguracao"), 200, "LeConfiguracaoResponse"},
      {"leitor pesa", url("https", porta, kSoap, leitor), envelope("Gravex"), 200, "GravexResponse"},
      {"leitor altera", url("https", porta, kSoap, leitor), altera, 403,
       "<faultcode>SOAP-ENV:Client</faultcode><faultstring>Acesso negado</faultstring>"},
      {"chefe altera", url("https", porta, kSoap, chefe), altera, 200, "AlteraConfiguracaoResponse"},
      {"WSDL com https", url("https", porta, kWsdl, leitor), "", 200, "location=\"https://127.0.0.1:"},
      {"WSDL sem credenciais", url("https", porta, kWsdl), "", 401, ""},
      {"http simples na porta TLS", url("http", porta, kSoap, leitor), envelope("LeConfiguracao"), 0, ""},
  };
  // A fresh Cliente per case opens a new connection, so no case profits from credentials an
  // earlier case proved.
  for (const auto& c : casos) {
    Cliente cliente(ca());
    const auto r = cliente.pede(c.url, c.corpo);
    EXPECT_EQ(r.status, c.status) << c.nome << ": " << curl_easy_strerror(r.erro);
    if (c.status == 0) {
      EXPECT_NE(r.erro, CURLE_OK) << c.nome;
    }
    // An empty noCorpo matches any body, so only the cases that name text really check it.
    EXPECT_NE(r.corpo.find(c.noCorpo), std::string::npos) << c.nome << ": " << r.corpo;
    // Every 401 must invite Basic login with this realm and the UTF-8 charset.
    if (c.status == 401) {
      EXPECT_NE(r.cabecalho.find("WWW-Authenticate: Basic realm=\"gravex-service\", charset=\"UTF-8\""),
                std::string::npos)
          << c.nome << ": " << r.cabecalho;
    }
  }
  // Only the admin's change went through.
  Cliente cliente(ca());
  EXPECT_NE(cliente.pede(url("https", porta, kSoap, leitor), envelope("LeConfiguracao")).corpo.find(">7<"),
            std::string::npos);

  // The service's stderr log must record the 403 and both user names, and never a password, the
  // wrong one included.
  const std::string log = servico.processo().erros();
  EXPECT_NE(log.find("403 "), std::string::npos) << log;
  EXPECT_NE(log.find("user=leitor"), std::string::npos) << log;
  EXPECT_NE(log.find("user=chefe"), std::string::npos) << log;
  for (const char* segredo : {kSenhaLeitor, kSenhaChefe, "errada", "s3nh4"})
    EXPECT_EQ(log.find(segredo), std::string::npos) << segredo << " in\n" << log;
}

TEST_F(AcessoRemoto, CredenciaisProvadasValemParaAConexaoInteira) {
  tests::ServicoRodando servico(pasta_, acesso_->opcoes());
  Cliente cliente(ca());
  const auto u = url("https", servico.porta(), kSoap, std::string("leitor:") + kSenhaLeitor);
  // The first request pays one password hash and proves the credentials on this connection.
  ASSERT_EQ(cliente.pede(u, envelope("LeConfiguracao")).status, 200);
  // Later calls reuse the connection, and its proven credentials: each is
  // far cheaper than the first (one yescrypt).
  const auto inicio = std::chrono::steady_clock::now();
  // conexoesNovas 0 on each call shows the same connection carried them all; the 10 s bound checks
  // they stayed cheap.
  for (int i = 0; i < 20; ++i) {
    const auto r = cliente.pede(u, envelope("LeConfiguracao"));
    ASSERT_EQ(r.status, 200);
    ASSERT_EQ(r.conexoesNovas, 0);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 10s);
}

TEST_F(AcessoRemoto, SomenteLeituraERedesPermitidas) {
  {
    // No users and --read-only: a change is refused with a SOAP fault and 403 while a read still
    // gets 200, over plain HTTP.
    tests::ServicoRodando servico(pasta_, {"--library", tests::kFakeCompleta, "--read-only"});
    Cliente cliente;
    const auto r = cliente.pede(url("http", servico.porta(), kSoap),
                                envelope("AlteraConfiguracao", "<Configuracao>7</Configuracao>"));
    EXPECT_EQ(r.status, 403);
    EXPECT_NE(r.corpo.find("<faultstring>Acesso negado</faultstring>"), std::string::npos) << r.corpo;
    EXPECT_EQ(cliente.pede(url("http", servico.porta(), kSoap), envelope("LeConfiguracao")).status, 200);
  }
  {
    tests::ServicoRodando servico(pasta_, {"--library", tests::kFakeCompleta, "--allow", "10.0.0.0/8", "--allow",
                                           "fd00::/8"});
    Cliente cliente;
    const auto r = cliente.pede(url("http", servico.porta(), kWsdl));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.erro, CURLE_OK);
  }
  {
    tests::ServicoRodando servico(pasta_, {"--library", tests::kFakeCompleta, "--allow", "127.0.0.0/8"});
    Cliente cliente;
    EXPECT_EQ(cliente.pede(url("http", servico.porta(), kWsdl)).status, 200);
  }
}

TEST_F(AcessoRemoto, ArranquesRecusados) {
  ::chmod((pasta_ / "servico.key").c_str(), 0644);
  struct Caso {
    const char* nome;
    std::vector<std::string> argumentos;
    int status;
    const char* mensagem;
  } casos[] = {
      {"chave legível por outros", acesso_->opcoes(false), 1, "chmod 600"},
      {"usuários sem TLS fora do loopback",
       {"--listen", "0.0.0.0:0", "--users", usuarios().string()}, 2, "clear text"},
      {"certificado sem chave", {"--tls-cert", (pasta_ / "servico.pem").string()}, 2, "go together"},
  };
  for (const auto& c : casos) {
    auto argumentos = c.argumentos;
    argumentos.insert(argumentos.begin(), {"--state", (pasta_ / "estado").string()});
    if (argumentos[2] != "--listen") argumentos.insert(argumentos.begin(), {"--listen", "127.0.0.1:0"});
    tests::Processo p(GRAVEX_SERVICE, argumentos);
    EXPECT_EQ(p.espera(), c.status) << c.nome << "\n" << p.erros();
    EXPECT_NE(p.erros().find(c.mensagem), std::string::npos) << c.nome << "\n" << p.erros();
  }
  // Two different passwords: nothing is written.
  const auto antes = tests::leArquivo(usuarios());
  // Two differing passwords for one new user: exit code 1, and the file byte for byte as before.
  EXPECT_EQ(acesso_->adicionaUsuario("outro", "um", "read", "dois"), 1);
  EXPECT_EQ(tests::leArquivo(usuarios()), antes);
  // A new password for an existing name replaces its line.
  ASSERT_EQ(acesso_->adicionaUsuario("leitor", "nova"), 0);
  const auto depois = tests::leArquivo(usuarios());
  // Two lines remain, leitor's replaced rather than a third added, and the file stays at mode
  // 0600.
  EXPECT_EQ(std::count(depois.begin(), depois.end(), '\n'), 2) << depois;
  struct stat info {};
  ASSERT_EQ(::stat(usuarios().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(AcessoRemoto, SighupTrocaOCertificadoDasNovasConexoes) {
  tests::ServicoRodando servico(pasta_, acesso_->opcoes(false));
  Cliente antiga(ca());
  const auto wsdl = url("https", servico.porta(), kWsdl);
  auto r = antiga.pede(wsdl);
  ASSERT_EQ(r.status, 200) << curl_easy_strerror(r.erro);
  // The first connection sees the certificate issued in SetUp.
  EXPECT_NE(r.subject.find("O = Primeiro"), std::string::npos) << r.subject;

  // reemite rewrites the certificate files in place; SIGHUP asks the service to read them again,
  // and the loop below waits up to 20 s for its log line.
  acesso_->reemite("Segundo");  // the same files, renewed
  ::kill(servico.processo().pid(), SIGHUP);
  const auto limite = std::chrono::steady_clock::now() + 20s;
  while (servico.processo().erros().find("certificate read again") == std::string::npos &&
         std::chrono::steady_clock::now() < limite)
    std::this_thread::sleep_for(20ms);
  ASSERT_NE(servico.processo().erros().find("certificate read again"), std::string::npos) << servico.processo().erros();

  // Only a new connection does a new handshake and so gets the renewed certificate.
  Cliente nova(ca());
  r = nova.pede(wsdl);
  ASSERT_EQ(r.status, 200);
  EXPECT_NE(r.subject.find("O = Segundo"), std::string::npos) << r.subject;
  // The connection opened before goes on as it was.
  r = antiga.pede(wsdl);
  EXPECT_EQ(r.status, 200);
  // The connection opened before the reload goes on with no reconnect.
  EXPECT_EQ(r.conexoesNovas, 0);

  // A broken pair keeps the current one serving.
  tests::escreveArquivo(pasta_ / "servico.pem", "nada\n");
  ::kill(servico.processo().pid(), SIGHUP);
  // This wait's limit runs on from the first one, 20 s more; after it a new client must still
  // complete a handshake and get 200 with the pair read before.
  while (servico.processo().erros().find("certificate kept") == std::string::npos &&
         std::chrono::steady_clock::now() < limite + 20s)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(Cliente(ca()).pede(wsdl).status, 200);
}

// openssl s_client against the service with one suite or version: whether
// the handshake went through.
bool negocia(int porta, const std::string& ca, const std::string& opcoes) {
  // echo closes s_client's input, so it ends after the handshake; -verify_return_error makes a
  // failed check of the service's certificate against `ca` fail too, and exit code 0 counts as a
  // handshake that went through.
  tests::Processo p("/bin/sh", {"-c", "echo | openssl s_client -connect 127.0.0.1:" + std::to_string(porta) +
                                          " -CAfile '" + ca + "' -verify_return_error " + opcoes + " 2>&1"});
  return p.espera() == 0;
}

TEST_F(AcessoRemoto, Tls12SoComSigiloFuturoEAead) {
  // The ECDHE-RSA suites below also need the RSA key this reissue gives.
  acesso_->reemite("Rsa", true);  // static RSA key exchange needs an RSA key
  tests::ServicoRodando servico(pasta_, acesso_->opcoes(false));
  struct Caso {
    const char* opcoes;
    bool aceita;
  } casos[] = {
      {"-tls1_2 -cipher 'AES128-SHA@SECLEVEL=0'", false},  // no forward secrecy, CBC
      {"-tls1_2 -cipher 'AES256-GCM-SHA384'", false},      // no forward secrecy
      {"-tls1_2 -cipher 'ECDHE-RSA-AES128-SHA'", false},   // CBC with SHA-1
      {"-tls1_2 -cipher 'ECDHE-RSA-AES128-GCM-SHA256'", true},
      {"-tls1_2 -cipher 'ECDHE-RSA-CHACHA20-POLY1305'", true},
      {"-tls1_3", true},
      {"-tls1_1 -cipher 'DEFAULT@SECLEVEL=0'", false},
  };
  // Each case offers the service one TLS 1.2 suite, TLS 1.3 or TLS 1.1; only the forward-secret
  // AEAD suites and TLS 1.3 may complete.
  for (const auto& c : casos) EXPECT_EQ(negocia(servico.porta(), ca(), c.opcoes), c.aceita) << c.opcoes;
}

// What a browser on another site's page, or on a rebinding name, could send:
// each refused before any route, the word unchanged; programs that send no
// Origin, by the service's names, go on as before.
TEST_F(AcessoRemoto, OutroSitioENomesAlheiosRecusados) {
  tests::ServicoRodando servico(pasta_, {"--library", tests::kFakeCompleta, "--server-name", "balanca.planta"});
  const int porta = servico.porta();
  const std::string p = std::to_string(porta);
  // 778 is what each refused change would store; the read after the cases must still show 0.
  const std::string altera = envelope("AlteraConfiguracao", "<Configuracao>778</Configuracao>");
  struct Caso {
    const char* nome;
    std::string caminho, corpo;
    std::vector<std::string> campos;
    long status;
  } casos[] = {
      {"SOAP como text/plain", kSoap, altera, {"Content-Type: text/plain"}, 415},
      {"SOAP de formulário", kSoap, altera, {"Content-Type: application/x-www-form-urlencoded"}, 415},
      {"SOAP de outra origem", kSoap, altera, {"Origin: http://atacante.test:" + p}, 403},
      {"SOAP de outra porta", kSoap, altera, {"Origin: http://127.0.0.1:1"}, 403},
      {"SOAP entre sítios", kSoap, altera, {"Sec-Fetch-Site: cross-site"}, 403},
      {"página de outra origem", "/api/estado", "", {"Origin: http://atacante.test:" + p}, 403},
      {"nome alheio na raiz", "/", "", {"Host: rebind.test:" + p}, 421},
      {"nome alheio no estado", "/api/estado", "", {"Host: rebind.test:" + p}, 421},
      {"nome alheio no WSDL", kWsdl, "", {"Host: rebind.test:" + p}, 421},
      {"nome alheio no SOAP", kSoap, altera, {"Host: rebind.test:" + p}, 421},
      {"rebinding com origem igual ao nome", "/api/configuracao", "778",
       {"Host: rebind.test:" + p, "Origin: http://rebind.test:" + p, "Content-Type: application/json"}, 421},
      // Programs, and the service's own page, by each of its names.
      {"SOAP pelo IP", kSoap, envelope("LeConfiguracao"), {}, 200},
      {"SOAP como application/soap+xml", kSoap, envelope("LeConfiguracao"),
       {"Content-Type: application/soap+xml; charset=utf-8"}, 200},
      {"SOAP por localhost", kSoap, envelope("LeConfiguracao"), {"Host: localhost:" + p}, 200},
      {"SOAP por --server-name", kSoap, envelope("LeConfiguracao"), {"Host: Balanca.Planta:" + p}, 200},
      {"a própria página", "/api/estado", "", {"Origin: http://127.0.0.1:" + p, "Sec-Fetch-Site: same-origin"}, 200},
  };
  // Expected refusals: 415 for a body type other than SOAP's, 403 for another origin or site, 421
  // for a Host that is not one of the service's names, on every route, even when Origin matches
  // that Host.
  for (const auto& c : casos) {
    Cliente cliente;
    const auto r = cliente.pede(url("http", porta, c.caminho), c.corpo, c.campos);
    EXPECT_EQ(r.status, c.status) << c.nome << ": " << r.corpo;
  }
  Cliente cliente;
  // No refused change took effect: the stored value is still 0.
  EXPECT_NE(cliente.pede(url("http", porta, kSoap), envelope("LeConfiguracao")).corpo.find(">0<"), std::string::npos);
  // The WSDL names only the service's names.
  const auto wsdl = cliente.pede(url("http", porta, kWsdl), "", {"Host: balanca.planta:" + p});
  // The WSDL's location repeats the Host the client used, here one of the service's names.
  EXPECT_NE(wsdl.corpo.find("location=\"http://balanca.planta:" + p + "/"), std::string::npos) << wsdl.corpo;
}

// A user taken out of the file and a SIGHUP: that user's next request is
// refused, even on a connection that proved the credentials before; a file
// that cannot be read keeps the users there were.
TEST_F(AcessoRemoto, SighupReleOsUsuarios) {
  tests::ServicoRodando servico(pasta_, acesso_->opcoes());
  const auto soap = [&](const std::string& credenciais) { return url("https", servico.porta(), kSoap, credenciais); };
  Cliente chefe(ca()), leitor(ca());
  const std::string doChefe = std::string("chefe:") + kSenhaChefe, doLeitor = std::string("leitor:") + kSenhaLeitor;
  ASSERT_EQ(chefe.pede(soap(doChefe), envelope("LeConfiguracao")).status, 200);
  ASSERT_EQ(leitor.pede(soap(doLeitor), envelope("LeConfiguracao")).status, 200);

  // Counts how often `linha` appears in the whole log, so `vez` is the running total expected
  // after this SIGHUP, not a count per call.
  auto releEEspera = [&](const char* linha, size_t vez) {
    ::kill(servico.processo().pid(), SIGHUP);
    const auto limite = std::chrono::steady_clock::now() + 20s;
    auto vezes = [&] {
      const auto log = servico.processo().erros();
      size_t n = 0;
      for (auto i = log.find(linha); i != std::string::npos; i = log.find(linha, i + 1)) ++n;
      return n;
    };
    while (vezes() < vez && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(vezes(), vez) << servico.processo().erros();
  };
  // Run as a separate process, --remove-user edits only the file; the running service sees the
  // change after the SIGHUP below.
  tests::Processo remove(GRAVEX_SERVICE, {"--remove-user", "chefe", "--users", usuarios().string()});
  ASSERT_EQ(remove.espera(), 0) << remove.erros();
  EXPECT_NE(remove.erros().find("user chefe removed from"), std::string::npos) << remove.erros();
  releEEspera("users read again from", 1);
  const auto r = chefe.pede(soap(doChefe), envelope("LeConfiguracao"));
  // chefe's connection had proved its credentials, yet after the reload that same connection gets
  // 401.
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.conexoesNovas, 0);  // the same kept-alive connection
  // leitor, still in the file, goes on unaffected on its own connection.
  const auto l = leitor.pede(soap(doLeitor), envelope("LeConfiguracao"));
  EXPECT_EQ(l.status, 200);
  EXPECT_EQ(l.conexoesNovas, 0);

  ::chmod(usuarios().c_str(), 0666);
  releEEspera("users kept: ", 1);
  EXPECT_NE(servico.processo().erros().find("group or others may write this users file"), std::string::npos);
  EXPECT_EQ(leitor.pede(soap(doLeitor), envelope("LeConfiguracao")).status, 200);
  ::chmod(usuarios().c_str(), 0600);

  // A second removal finds no such user and exits with 1.
  tests::Processo nenhum(GRAVEX_SERVICE, {"--remove-user", "chefe", "--users", usuarios().string()});
  EXPECT_EQ(nenhum.espera(), 1);
  EXPECT_NE(nenhum.erros().find("no user chefe in"), std::string::npos) << nenhum.erros();
}

// Wrong passwords from many addresses, as fast as answered (each address
// soon waits a second between checks, so together they ask for more than
// the service can hash): an admin from yet another address still logs in,
// never told the service is busy.
TEST_F(AcessoRemoto, AdivinhacaoDeMuitosEnderecosDeixaOLoginHonesto) {
  // Plain HTTP with the users file; every wrong-password connection is driven by hand on raw
  // sockets.
  tests::ServicoRodando servico(pasta_, {"--library", tests::kFakeCompleta, "--users", usuarios().string()});
  const int porta = servico.porta();
  // 48 source addresses with 2 connections each, and 3 separate logins by the admin.
  constexpr int kEnderecos = 48, kConexoesCada = 2, kLogins = 3;
  struct Conexao {
    std::string origem;
    std::string errada;  // each address its own name, so no name's failures slow the answers down
    int fd = -1;
    std::string vindo;
  };
  std::vector<Conexao> conexoes;
  for (int i = 0; i < kEnderecos; ++i)
    for (int k = 0; k < kConexoesCada; ++k) {
      Conexao c;
      c.origem = "127.1." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1);
      c.errada = getCom("chefe" + std::to_string(i), "errada");
      c.fd = conectaDe(c.origem, porta, false);
      // Where such a loopback source cannot be bound, the test is skipped after closing the
      // sockets it already opened.
      if (c.fd < 0) {
        for (auto& feita : conexoes) ::close(feita.fd);
        GTEST_SKIP() << "cannot bind a client socket to " << c.origem << ": " << std::strerror(errno);
      }
      conexoes.push_back(std::move(c));
    }
  for (auto& c : conexoes) ::send(c.fd, c.errada.data(), c.errada.size(), MSG_NOSIGNAL);  // queued until connected
  std::map<std::string, int> recusasPorEndereco;
  std::atomic<bool> fim = false;
  std::vector<int> logins;
  std::thread honesto;
  const auto limite = std::chrono::steady_clock::now() + 240s;
  // Ends once the admin thread sets fim, or after 240 s.
  while (!fim && std::chrono::steady_clock::now() < limite) {
    std::vector<pollfd> p;
    for (const auto& c : conexoes) p.push_back({c.fd, POLLIN, 0});
    ::poll(p.data(), p.size(), 100);
    for (size_t i = 0; i < conexoes.size(); ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      auto& c = conexoes[i];
      char bytes[4096];
      const ssize_t n = ::recv(c.fd, bytes, sizeof bytes, 0);
      // A closed connection is opened again from the same address and sent the same wrong request,
      // so the load never lets up.
      if (n <= 0) {  // closed: again from the same address
        ::close(c.fd);
        c.vindo.clear();
        c.fd = conectaDe(c.origem, porta, false);
        if (c.fd >= 0) ::send(c.fd, c.errada.data(), c.errada.size(), MSG_NOSIGNAL);
        continue;
      }
      c.vindo.append(bytes, static_cast<size_t>(n));
      // One read may hold several answers or part of one; each whole answer is cut off and
      // followed at once by the next wrong request, and a partial one waits for more bytes.
      while (true) {
        const auto [status, tamanho] = respostaInteira(c.vindo);
        if (status == 0) break;
        c.vindo.erase(0, tamanho);
        // Only 401s count; an address enters the map with its first one.
        if (status == 401) ++recusasPorEndereco[c.origem];
        ::send(c.fd, c.errada.data(), c.errada.size(), MSG_NOSIGNAL);
      }
    }
    // Once every address has failed, the admin logs in, each time anew.
    if (!honesto.joinable() && recusasPorEndereco.size() == static_cast<size_t>(kEnderecos)) {
      honesto = std::thread([&] {
        for (int vez = 0; vez < kLogins; ++vez) {
          const int fd = conectaDe("127.2.0.1", porta, true);
          // A 60 s receive timeout bounds each login; a timeout or close leaves status 0, which
          // fails the final check.
          timeval prazo{60, 0};
          ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &prazo, sizeof prazo);
          const std::string pedido = getCom("chefe", kSenhaChefe);
          ::send(fd, pedido.data(), pedido.size(), MSG_NOSIGNAL);
          std::string vindo;
          char bytes[4096];
          int status = 0;
          while (status == 0) {
            const ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
            if (n <= 0) break;
            vindo.append(bytes, static_cast<size_t>(n));
            status = respostaInteira(vindo).first;
          }
          ::close(fd);
          // logins is written only by this thread and read only after the join.
          logins.push_back(status);
        }
        // fim stops the main loop, which then closes the wrong-password sockets and joins this
        // thread.
        fim = true;
      });
    }
  }
  for (auto& c : conexoes)
    if (c.fd >= 0) ::close(c.fd);
  if (honesto.joinable()) honesto.join();
  // Confirms every address got a 401, else the admin never started; then each of the three logins
  // must have got 200.
  ASSERT_EQ(recusasPorEndereco.size(), static_cast<size_t>(kEnderecos)) << "the guesses never all got their 401";
  EXPECT_EQ(logins, std::vector<int>(kLogins, 200));
}

}  // namespace
