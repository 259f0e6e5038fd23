// The service's TLS as a byte stream, seen by a raw OpenSSL client that
// does what libcurl never does: many requests in one record, answers left
// unread until the service's socket is full, a peer that leaves in the
// middle of a record.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/AcessoTlsTeste.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/support/ServicoRodando.h"

namespace {

using namespace std::chrono_literals;

// A blocking TLS client on loopback that trusts the test's CA. `recebe`
// sets the socket's receive buffer before connecting (0: the system's).
class ClienteTls {
 public:
  ClienteTls(int porta, const std::string& ca, int recebe = 0) : contexto_(SSL_CTX_new(TLS_client_method())) {
    SSL_CTX_load_verify_locations(contexto_, ca.c_str(), nullptr);
    SSL_CTX_set_verify(contexto_, SSL_VERIFY_PEER, nullptr);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (recebe > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &recebe, sizeof recebe);
    timeval limite{20, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limite, sizeof limite);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(porta));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
    ssl_ = SSL_new(contexto_);
    SSL_set_fd(ssl_, fd_);
    SSL_set1_host(ssl_, "127.0.0.1");
    if (SSL_connect(ssl_) != 1) throw std::runtime_error("TLS handshake failed");
  }
  ~ClienteTls() {
    SSL_free(ssl_);
    if (fd_ >= 0) ::close(fd_);
    SSL_CTX_free(contexto_);
  }

  void envia(const std::string& bytes) { ASSERT_EQ(SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size())); }
  // Everything until the service closes, or its first `ate` bytes.
  std::string recebe(size_t ate = std::string::npos) {
    std::string tudo;
    char b[16384];
    while (tudo.size() < ate) {
      const int n = SSL_read(ssl_, b, sizeof b);
      if (n <= 0) break;
      tudo.append(b, static_cast<size_t>(n));
    }
    return tudo;
  }
  // Leaves without close_notify, as a crashed or killed client would.
  void larga() {
    ::close(fd_);
    fd_ = -1;
  }

 private:
  SSL_CTX* contexto_;
  SSL* ssl_ = nullptr;
  int fd_ = -1;
};

// How many whole answers with status 200 and the body `corpo` follow one
// another in `bytes`.
size_t respostasInteiras(const std::string& bytes, const std::string& corpo) {
  size_t n = 0, i = 0;
  while (i < bytes.size()) {
    const size_t fim = bytes.find("\r\n\r\n", i);
    if (fim == std::string::npos || bytes.compare(i, 15, "HTTP/1.1 200 OK") != 0) break;
    const size_t campo = bytes.find("Content-Length: ", i);
    if (campo == std::string::npos || campo > fim) break;
    const size_t tamanho = std::stoul(bytes.substr(campo + 16));
    if (tamanho != corpo.size() || bytes.compare(fim + 4, tamanho, corpo) != 0) break;
    i = fim + 4 + tamanho;
    ++n;
  }
  return n;
}

class TransporteTls : public ::testing::Test {
 protected:
  TransporteTls() : acesso_(pasta_), servico_(pasta_, acesso_.opcoes(false)) {}
  std::string pedido(bool fecha = false) const {
    return std::string("GET /app.js HTTP/1.1\r\nHost: 127.0.0.1:") + std::to_string(servico_.porta()) +
           (fecha ? "\r\nConnection: close" : "") + "\r\n\r\n";
  }
  std::string umaResposta() {
    ClienteTls c(servico_.porta(), acesso_.ca().string());
    c.envia(pedido(true));
    const std::string r = c.recebe();
    const size_t fim = r.find("\r\n\r\n");
    return fim == std::string::npos ? std::string() : r.substr(fim + 4);
  }

  tests::PastaTemporaria pasta_;
  tests::AcessoTlsTeste acesso_;
  tests::ServicoRodando servico_;
};

// 500 requests in one write and their answers (6 MB, more than the
// socket's largest send buffer) left unread until all are sent: the
// service's socket fills and the answers wait for room, yet every one
// arrives whole and in order, and the connection ends cleanly.
TEST_F(TransporteTls, PedidosEmSequenciaComRespostasQueEnchemOSoquete) {
  const std::string corpo = umaResposta();
  ASSERT_GT(corpo.size(), 4096u);
  constexpr size_t kPedidos = 500;
  ClienteTls c(servico_.porta(), acesso_.ca().string(), 4096);
  std::string todos;
  for (size_t i = 0; i + 1 < kPedidos; ++i) todos += pedido();
  todos += pedido(true);
  c.envia(todos);
  std::this_thread::sleep_for(300ms);  // the service writes until its socket is full
  EXPECT_EQ(respostasInteiras(c.recebe(), corpo), kPedidos);
}

// Clients that leave mid-handshake, mid-record or mid-request cost the
// service nothing: the next client is answered.
TEST_F(TransporteTls, ClientesQueSaemNoMeioNaoAtrapalhamOSeguinte) {
  const std::string corpo = umaResposta();
  {
    ClienteTls c(servico_.porta(), acesso_.ca().string());
    c.envia("GET /app.js HTTP/1.1\r\nHost: 12");
    c.larga();
  }
  {
    ClienteTls c(servico_.porta(), acesso_.ca().string());
    c.envia(pedido() + pedido());
    c.larga();  // before reading the answers it asked for
  }
  EXPECT_EQ(umaResposta(), corpo);
}

}  // namespace
