// The access rules (Acesso) as the routes ask them, and the opening every
// request of a route passes (abre): with the credentials a connection
// already proved, the password hashes on a thread of their own
// (tens of milliseconds no event loop should spend), and the pause the
// rules impose on an address that failed too often.
#pragma once

#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "server/Acesso.h"
#include "server/Http.h"
#include "server/Rota.h"

namespace server {

class Porteiro {
 public:
  explicit Porteiro(std::shared_ptr<Acesso> acesso);
  ~Porteiro();
  Porteiro(const Porteiro&) = delete;
  Porteiro& operator=(const Porteiro&) = delete;

  // The opening of a request for `rota`, once for every route: asks the
  // rules with the role the route declares and answers 401, 405 (with the
  // route's Allow) or 403 in the route's words; a request let in goes to
  // the route's handler.
  RespostaHttp abre(PedidoHttp& pedido, const Rota& rota);

  // Whether the one asking may change the configuration word, with the
  // credentials the connection already proved (no hash: unproven ones ask
  // for credentials).
  Decisao alteracao(const PedidoHttp& pedido);

  const Acesso& acesso() const { return *acesso_; }

 private:
  // Answers through `seguinte` once the rules decide about `pedido` (its
  // SOAP operation when understood): at once when no hash is needed,
  // deferred otherwise. Sets the request's user for the access log.
  // `seguinte` runs on the connection's loop.
  using Seguinte = std::function<RespostaHttp(const Decisao&)>;
  RespostaHttp decide(PedidoHttp& pedido, std::optional<OperacaoSoap> operacao, Seguinte seguinte);

  std::shared_ptr<Acesso> acesso_;
  boost::asio::io_context verificacoes_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> trabalho_;
  std::thread verificador_;
};

}  // namespace server
