// GET /metrics: the service's counts for a plant's Prometheus.
#include <boost/beast/http/verb.hpp>

#include "server/Enderecos.h"
#include "server/Metricas.h"
#include "server/Porteiro.h"
#include "server/Rotas.h"
#include "server/PalavraDeConfiguracao.h"
#include "server/Leituras.h"

namespace server {

Rota rotaMetricas(ContextoDasRotas& c) {
  return {"metrics", [&c](PedidoHttp& pedido) -> RespostaHttp {
            return c.porteiro.decide(pedido, std::nullopt, [&c, &pedido](const Decisao& d) -> RespostaHttp {
              using verbo = boost::beast::http::verb;
              // Scraping without credentials, when allowed, from this machine only.
              const bool livres = c.metricasPublicas && ehLoopback(pedido.ip);
              if (d.veredito == Veredito::PedeCredenciais && !livres) return respostaDeErro(401, kDesafio);
              if (pedido.verbo != verbo::get && pedido.verbo != verbo::head)
                return respostaDeErro(405, "Allow: GET, HEAD\r\n");
              RespostaPronta r;
              r.tipo = "text/plain; version=0.0.4; charset=utf-8";
              r.corpo = c.metricas.texto({c.conexoes(), c.palavra.configuracao(), c.versao, c.linhasPerdidas(),
                                          c.porteiro.acesso().hashesCalculados(), c.leituras.medidas()});
              return r;
            });
          }};
}

}  // namespace server
