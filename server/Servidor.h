// The HTTP side of the service: IBalanca's endpoint and its WSDL on
// Boost.Beast over two Asio event loops, with hard limits so that no client,
// however slow or hostile, holds what the others need.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/Acesso.h"
#include "server/Servico.h"

namespace boost::asio {
class io_context;
}  // namespace boost::asio
namespace boost::asio::ssl {
class context;
}

namespace server {

struct LimitesHttp {
  // A whole request, from its first byte, and the taking of its answer.
  std::chrono::seconds prazo{10};
  // Between requests on a kept-alive connection.
  std::chrono::seconds prazoOcioso{15};
  size_t maiorCabecalho = 8 * 1024;  // request line and fields, bytes: 431
  size_t maisCampos = 64;            // header fields: 431
  size_t maiorPedido = 64 * 1024;    // body, with or without chunks: 413
  // Connections at once, in all and from one address; more are refused at
  // once with 503, never queued.
  size_t maxConexoes = 1024;
  size_t maxConexoesPorCliente = 64;
  // How often the page's watchers get a reading while any watches.
  std::chrono::milliseconds intervaloEventos{500};
};

class ServidorBalanca {
 public:
  // Without `acesso` every request and address is let in.
  ServidorBalanca(ServicoBalanca& servico, LimitesHttp limites, std::shared_ptr<Acesso> acesso = nullptr);
  ~ServidorBalanca();

  // Binds `host`:`porta` (0: any free port) and gives back the port bound.
  // Throws platform::Falha when the address cannot be bound.
  int liga(const std::string& host, int porta);

  // Serves on this thread and one more until para(); readings of the
  // scale run on a thread of their own, one at a time.
  void escuta();
  // From any thread: no new connections, idle ones closed, requests in
  // progress answered; escuta() then returns.
  void para();

  // GET /metrics: the build's version it reports, and whether it may be
  // scraped without credentials (from loopback only). Before escuta().
  void ajustaMetricas(std::string versao, bool publicas);

  // The queue every reading of the scale goes through, one at a time; it
  // runs while escuta() does.
  boost::asio::io_context& filaDeLeituras();
  // Serves over TLS with `contexto` from now on: called before escuta(), and
  // again from any thread to swap in a renewed certificate. Connections
  // already open keep the context they started with.
  void usaTls(std::shared_ptr<boost::asio::ssl::context> contexto);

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
