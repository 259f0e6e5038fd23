// What the HTTP transport (Servidor.h) and the routes (Rotas.h) exchange:
// one request as the routes see it, apart from sockets and parsers, and the
// three kinds of answer a route gives. The transport knows nothing of SOAP,
// the page or the metrics; the routes nothing of connections.
#pragma once

#include <boost/beast/http/verb.hpp>

#include <any>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace server {

// Every limit the transport holds a client to; one struct, read from the
// command line (OpcoesServico) and handed to the server as it is.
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

// One request, read whole. The views stay valid until the request is
// answered (a deferred answer included); copy what outlives it.
struct PedidoHttp {
  boost::beast::http::verb verbo = boost::beast::http::verb::unknown;
  std::string_view metodo;
  std::string_view alvo;     // as sent, query included
  std::string_view caminho;  // the target without its query
  int versao = 11;           // 10 or 11
  std::string_view host;     // the Host field; empty when none
  std::optional<std::string_view> acaoSoap;     // SOAPAction, quotes included
  std::optional<std::string_view> origem;       // Origin
  std::optional<std::string_view> sitioDaBusca; // Sec-Fetch-Site
  std::optional<std::string_view> autorizacao;  // Authorization, the first one
  std::string_view tipo;                        // Content-Type
  std::string_view corpo;
  std::string_view ip;        // the client's address, without port
  bool tls = false;           // whether the connection is over TLS
  std::string_view hospedeiroLigado;  // "host:port" the server is bound to
  // What the connection keeps between its requests for the routes (the
  // credentials it proved, say); the transport never looks inside.
  std::any* memoria = nullptr;
  // Set by whoever learns it (the access rules): the access log names him.
  std::string usuario;
};

// An answer written at once.
struct RespostaPronta {
  int status = 200;
  std::string_view tipo;
  std::string corpo;
  std::string extra;           // further header lines, each ending in CRLF
  std::string_view operacao;   // for the access log and the counts; empty: none
};

struct RespostaHttp;
// Takes the answer of a deferred request; from any thread, exactly once.
using ConclusaoHttp = std::function<void(RespostaHttp)>;

// An answer that waits: `inicia` runs on the connection's loop after
// `depois` (an address the access rules make wait), and must not block it
// (hand the work to another thread, which calls the conclusion).
struct RespostaAdiada {
  std::chrono::milliseconds depois{0};
  std::function<void(ConclusaoHttp)> inicia;
};

// An answer that goes on: its head, then each piece the subscription hands
// over until the client leaves or the service stops. The connection ends
// with it.
struct RespostaEmFluxo {
  using Entrega = std::function<void(std::shared_ptr<const std::string>)>;
  std::string cabeca;
  // Written whenever nothing else was for `intervaloPulso` (empty: never),
  // so that a client can tell a live stream from a lost one.
  std::string pulso;
  std::chrono::milliseconds intervaloPulso{0};
  // From the connection's loop; `entrega` may be called from any thread.
  // The handle given back ends the subscription when released; null: no
  // subscription (the service stops), and the connection closes.
  std::function<std::shared_ptr<void>(Entrega)> inscreve;
};

struct RespostaHttp : std::variant<RespostaPronta, RespostaAdiada, RespostaEmFluxo> {
  using variant::variant;
};

// A plain answer to an HTTP error: "404 Not Found\n" with its status.
RespostaPronta respostaDeErro(int status, std::string_view extra = {});
// The reason phrase of a status, as Beast knows it.
std::string_view textoDoStatus(int status);

// The connection caps of LimitesHttp, by which a connection was refused.
enum class CapDeConexoes { Total, PorCliente };
inline constexpr CapDeConexoes kCapsDeConexoes[] = {CapDeConexoes::Total, CapDeConexoes::PorCliente};

// What the transport serves; the routes stand behind it (Rotas).
class AplicacaoHttp {
 public:
  virtual ~AplicacaoHttp() = default;
  // On the connection's loop; never blocks.
  virtual RespostaHttp atende(PedidoHttp& pedido) = 0;
  // Once an answer is written (the transport's own errors too): for counts.
  virtual void respondida(std::string_view caminho, std::string_view operacao, int status) = 0;
  // A connection refused by a cap.
  virtual void recusada(CapDeConexoes cap) = 0;
};

}  // namespace server
