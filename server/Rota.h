// One route as the service's paths declare it: what its requests need
// (the methods it takes, the role they ask for) and its handler. The
// opening every request passes before any handler (Porteiro::abre) reads
// the declaration: credentials (401), method (405), role (403), in that
// order; a handler is only ever reached by a request let in.
#pragma once

#include <boost/beast/http/verb.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "server/Acesso.h"
#include "server/Http.h"

namespace server {

// A route's handler, on the connection's loop; never blocks (what waits is
// a RespostaAdiada).
using ManipuladorHttp = std::function<RespostaHttp(PedidoHttp&)>;

// What one request needs of the access rules, and what answers it once they
// let it in.
struct Chamada {
  Chamada() = default;
  Chamada(ManipuladorHttp atende, Papel papel = Papel::Leitor, std::function<RespostaPronta(const Decisao&)> recusa = {})
      : papel(papel), atende(std::move(atende)), recusa(std::move(recusa)) {}

  // Administracao: the request changes the scale (the configuration word,
  // a tare, a zero) and is decided as AlteraConfiguracao.
  Papel papel = Papel::Leitor;
  ManipuladorHttp atende;
  // A refusal (403) in the route's own words (a SOAP fault, the page's
  // reason); null: as the route words its errors.
  std::function<RespostaPronta(const Decisao&)> recusa;
};

struct Rota {
  Rota() = default;
  Rota(std::string rotulo, std::vector<boost::beast::http::verb> metodos, Chamada chamada)
      : rotulo(std::move(rotulo)), metodos(std::move(metodos)), chamada(std::move(chamada)) {}

  // The label the request counts take when the answer names no operation.
  std::string rotulo;
  // The methods it takes, in the order the 405's Allow names them; empty:
  // any.
  std::vector<boost::beast::http::verb> metodos;
  // What every request of the route needs and its handler...
  Chamada chamada;
  // ...unless the request itself says what it needs (SOAP: the operation
  // its body names): read once here, for a request of a method it takes,
  // before the access rules are asked.
  std::function<Chamada(PedidoHttp&)> entende;
  // How the route words the opening's 405 and 403 (`extra`: header lines,
  // each ending in CRLF); null: plain text (respostaDeErro).
  std::function<RespostaPronta(int status, std::string_view extra)> erro;
  // Whether a request may go on without the credentials the rules ask for
  // (/metrics from this machine, when allowed); null: none may.
  std::function<bool(const PedidoHttp&)> semCredenciais;
};

}  // namespace server
