// GET /metrics: the service's counts for a plant's Prometheus.
#include <boost/beast/http/verb.hpp>

#include "server/Enderecos.h"
#include "server/MetricasDoServico.h"
#include "server/Porteiro.h"
#include "server/Rotas.h"
#include "server/PalavraDeConfiguracao.h"
#include "server/Leituras.h"

namespace server {

// Builds the /metrics route for GET and HEAD, counted under its own label "metrics" rather than
// "other".
Rota rotaMetricas(ContextoDasRotas& c) {
  using verbo = boost::beast::http::verb;
  Rota rota("metrics", {verbo::get, verbo::head}, Chamada([&c](PedidoHttp&) -> RespostaHttp {
             RespostaPronta r;
             // The Prometheus text exposition format, version 0.0.4.
             r.tipo = "text/plain; version=0.0.4; charset=utf-8";
             // Every scrape takes the values afresh, such as the connections holding a place now
             // and the current configuration word, so the answer always shows the moment of the
             // request.
             r.corpo = c.metricas.texto(amostrasDo({c.conexoes(), c.palavra.configuracao(), c.versao,
                                                    c.linhasPerdidas(), c.porteiro.acesso().hashesCalculados(),
                                                    c.leituras.medidas(), c.contagemModbus.get()}));
             return r;
           }));
  // Scraping without credentials, when allowed, from this machine only.
  rota.semCredenciais = [&c](const PedidoHttp& pedido) { return c.metricasPublicas && ehLoopback(pedido.ip); };
  return rota;
}

}  // namespace server
