// The HTTP transport of the service on Boost.Beast over two Asio event
// loops, with hard limits so that no client, however slow or hostile, holds
// what the others need.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/Http.h"

namespace boost::asio::ssl {
class context;
}

namespace server {

// The HTTP transport: accepts connections on two event loops, holds every
// client to the limits, reads requests, writes answers and the access log,
// over plain TCP or TLS. What a request means is the application's
// (AplicacaoHttp: the routes); the transport only carries it.
class ServidorHttp {
 public:
  // `admite`: whether a connection from an address may stay open at all;
  // without it every address is let in.
  ServidorHttp(AplicacaoHttp& aplicacao, LimitesHttp limites,
               std::function<bool(const boost::asio::ip::address&)> admite = {});
  ~ServidorHttp();

  // Binds `host`:`porta` (0: any free port) and gives back the port bound.
  // Throws platform::Falha when the address cannot be bound.
  int liga(const std::string& host, int porta);

  // Serves on this thread and one more until para().
  void escuta();
  // From any thread: no new connections, idle ones and streams closed,
  // requests in progress answered; escuta() then returns.
  void para();

  // Serves over TLS with `contexto` from now on: called before escuta(), and
  // again from any thread to swap in a renewed certificate. Connections
  // already open keep the context they started with.
  void usaTls(std::shared_ptr<boost::asio::ssl::context> contexto);

  // Connections open now, from any thread.
  size_t conexoes() const;
  // Access-log lines dropped because nobody read the log fast enough.
  uint64_t linhasPerdidas() const;

  // What the connections share; opaque outside Servidor.cpp.
  struct Nucleo;

 private:
  std::shared_ptr<Nucleo> nucleo_;
};

// One access-log line: when, who, what, outcome, SOAP operation, duration,
// and the user name when credentials were given ("user=NAME" at the end;
// never a password). Control characters and quotes in the request line are
// escaped, so a client cannot forge log lines.
std::string linhaDeAcesso(std::string_view cliente, std::string_view metodo, std::string_view caminho,
                          std::string_view versao, int status, size_t bytes, std::string_view operacao,
                          std::chrono::system_clock::time_point quando,
                          std::optional<std::chrono::microseconds> duracao, std::string_view usuario = {});

}  // namespace server
