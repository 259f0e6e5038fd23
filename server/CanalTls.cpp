#include "server/CanalTls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace server {

namespace {

// As much as one TLS record with its header and the most a cipher adds.
constexpr size_t kEntrada = 17 * 1024;

}  // namespace

// OpenSSL's side of the socket: reads from what the socket brought in,
// writes with send() on the descriptor. MSG_NOSIGNAL, as every write of
// the service: a client that left is an error, never a SIGPIPE.
struct BioDoCanal {
  static CanalTls& canal(BIO* bio) { return *static_cast<CanalTls*>(BIO_get_data(bio)); }

  static int le(BIO* bio, char* destino, int tamanho) {
    BIO_clear_retry_flags(bio);
    CanalTls& c = canal(bio);
    if (c.tomados_ == c.lidos_) {
      BIO_set_retry_read(bio);
      return -1;
    }
    const size_t n = std::min(static_cast<size_t>(tamanho), c.lidos_ - c.tomados_);
    std::memcpy(destino, c.entrada_.get() + c.tomados_, n);
    c.tomados_ += n;
    return static_cast<int>(n);
  }

  static int escreve(BIO* bio, const char* origem, int tamanho) {
    BIO_clear_retry_flags(bio);
    CanalTls& c = canal(bio);
    // Closed: the number may already be another connection's.
    if (!c.socket_.is_open()) {
      c.erroDoSoquete_ = EBADF;
      return -1;
    }
    const ssize_t n = ::send(c.socket_.native_handle(), origem, static_cast<size_t>(tamanho), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_write(bio);
    else c.erroDoSoquete_ = errno;
    return -1;
  }

  static long controla(BIO*, int comando, long, void*) {
    // OpenSSL flushes after each record; send() has already sent it.
    return comando == BIO_CTRL_FLUSH ? 1 : 0;
  }

  static BIO_METHOD* metodo() {
    static BIO_METHOD* const m = [] {
      BIO_METHOD* novo = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "gravex socket");
      if (!novo || BIO_meth_set_read(novo, le) != 1 || BIO_meth_set_write(novo, escreve) != 1 ||
          BIO_meth_set_ctrl(novo, controla) != 1)
        throw std::runtime_error("TLS: OpenSSL could not make a BIO method");
      return novo;
    }();
    return m;
  }
};

CanalTls::CanalTls(SSL_CTX* contexto, boost::asio::ip::tcp::socket& socket)
    : ssl_(SSL_new(contexto)), socket_(socket), entrada_(new char[kEntrada]) {
  BIO* bio = ssl_ ? BIO_new(BioDoCanal::metodo()) : nullptr;
  if (!bio) {
    SSL_free(ssl_);
    throw std::runtime_error("TLS: out of memory for a connection");
  }
  BIO_set_data(bio, this);
  BIO_set_init(bio, 1);
  SSL_set_bio(ssl_, bio, bio);
  // An answer is written in as many records as it takes, each when the
  // socket takes it, from wherever the caller holds the rest.
  SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_set_accept_state(ssl_);
}

CanalTls::~CanalTls() { SSL_free(ssl_); }

boost::asio::mutable_buffer CanalTls::entrada() {
  lidos_ = tomados_ = 0;
  return {entrada_.get(), kEntrada};
}

void CanalTls::entrou(size_t bytes) { lidos_ = std::min(bytes, kEntrada); }

CanalTls::Passo CanalTls::aperta() {
  ERR_clear_error();
  return resultado(SSL_do_handshake(ssl_), 0);
}

CanalTls::Passo CanalTls::le(void* destino, size_t tamanho) {
  // Nothing the socket brought is left and OpenSSL holds no record: only
  // the socket can help, so OpenSSL is not asked (once a request).
  if (tomados_ == lidos_ && SSL_has_pending(ssl_) == 0 && SSL_is_init_finished(ssl_)) return {Espera::Leitura, 0, {}};
  ERR_clear_error();
  size_t lidos = 0;
  const int r = SSL_read_ex(ssl_, destino, tamanho, &lidos);
  return resultado(r, lidos);
}

CanalTls::Passo CanalTls::escreve(const void* origem, size_t tamanho) {
  if (tamanho == 0) return {};
  ERR_clear_error();
  size_t escritos = 0;
  const int r = SSL_write_ex(ssl_, origem, tamanho, &escritos);
  return resultado(r, escritos);
}

CanalTls::Passo CanalTls::encerra() {
  ERR_clear_error();
  int r = SSL_shutdown(ssl_);
  // 0: ours is sent; the second call reads the peer's.
  if (r == 0) r = SSL_shutdown(ssl_);
  return resultado(r, 0);
}

CanalTls::Passo CanalTls::resultado(int retorno, size_t bytes) {
  namespace erro = boost::asio::error;
  if (retorno > 0) return {Espera::Nada, bytes, {}};
  switch (SSL_get_error(ssl_, retorno)) {
    case SSL_ERROR_WANT_READ:
      return {Espera::Leitura, 0, {}};
    case SSL_ERROR_WANT_WRITE:
      return {Espera::Escrita, 0, {}};
    case SSL_ERROR_ZERO_RETURN:
      return {Espera::Nada, 0, erro::eof};
    case SSL_ERROR_SYSCALL:
      // With our BIO only a failed send() gets here, or a peer that
      // closed in the middle of a record.
      if (erroDoSoquete_ != 0) return {Espera::Nada, 0, {erroDoSoquete_, boost::system::system_category()}};
      return {Espera::Nada, 0, erro::eof};
    default: {
      const unsigned long e = ERR_get_error();
      ERR_clear_error();
      if (ERR_GET_REASON(e) == SSL_R_UNEXPECTED_EOF_WHILE_READING) return {Espera::Nada, 0, erro::eof};
      return {Espera::Nada, 0, {static_cast<int>(e), boost::asio::error::get_ssl_category()}};
    }
  }
}

}  // namespace server
