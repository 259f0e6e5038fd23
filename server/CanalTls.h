#pragma once

#include <openssl/types.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <memory>

namespace server {

// TLS over a connection's socket, driven through OpenSSL itself. A record
// goes out with one send() straight from OpenSSL's buffer, and records are
// read from the bytes the socket's own reads bring in: no pair of memory
// pipes between the two, no copies through them, and an answer written at
// once rather than one pass through the event loop later.
//
// Every step returns at once. What it would have to wait for is in its
// result: the caller reads the socket into entrada() (then entrou()) or
// waits for it to take bytes, and calls the step again. One thread at a
// time: a connection lives on one event loop.
class CanalTls {
 public:
  enum class Espera { Nada, Leitura, Escrita };
  struct Passo {
    Espera espera = Espera::Nada;
    size_t bytes = 0;
    boost::system::error_code erro;  // eof when the peer closed, with or without close_notify
  };

  CanalTls(SSL_CTX* contexto, boost::asio::ip::tcp::socket& socket);
  ~CanalTls();
  CanalTls(const CanalTls&) = delete;
  CanalTls& operator=(const CanalTls&) = delete;

  Passo aperta();  // the server's side of the handshake
  Passo le(void* destino, size_t tamanho);
  Passo escreve(const void* origem, size_t tamanho);
  // Says close_notify, then waits for the peer's.
  Passo encerra();

  // Where the socket's next read goes, when a step asked for Leitura.
  boost::asio::mutable_buffer entrada();
  void entrou(size_t bytes);

 private:
  friend struct BioDoCanal;
  Passo resultado(int retorno, size_t bytes);

  SSL* ssl_ = nullptr;
  boost::asio::ip::tcp::socket& socket_;
  // What the socket read and OpenSSL has not yet taken. OpenSSL asks for
  // more only once it is empty, so it is always read from the start.
  std::unique_ptr<char[]> entrada_;
  size_t lidos_ = 0, tomados_ = 0;
  int erroDoSoquete_ = 0;  // of the last send() that failed
};

}  // namespace server
