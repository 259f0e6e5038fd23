// POST /soap: IBalanca's three operations; GET /wsdl: its description.
#include <boost/beast/http/verb.hpp>

#include "server/AplicacaoSoap.h"
#include "server/Leituras.h"
#include "server/Metricas.h"
#include "server/Porteiro.h"
#include "server/Rotas.h"
#include "server/Wsdl.h"

namespace server {

namespace {

using verbo = boost::beast::http::verb;
constexpr std::string_view kTipoXml = "text/xml; charset=utf-8";

// The answer as written; a fault it carries is counted.
RespostaPronta respostaSoap(Metricas& metricas, RespostaSoap r) {
  if (r.falha) metricas.falhaSoap(*r.falha);
  RespostaPronta p;
  p.status = r.status;
  p.tipo = kTipoXml;
  p.corpo = std::move(r.corpo);
  p.operacao = r.operacao;
  return p;
}

}  // namespace

Rota rotaSoap(ContextoDasRotas& c) {
  return {"unknown", [&c, soap = std::make_shared<AplicacaoSoap>(c.palavra)](PedidoHttp& pedido) -> RespostaHttp {
            // Understood first: the access rules judge the operation.
            std::optional<std::variant<Pedido, RespostaSoap>> entendido;
            std::optional<OperacaoSoap> operacao;
            if (pedido.verbo == verbo::post) {
              entendido = soap->entende(pedido.corpo, pedido.acaoSoap);
              if (const auto* p = std::get_if<Pedido>(&*entendido)) operacao = p->operacao;
            }
            return c.porteiro.decide(pedido, operacao, [&c, soap, &pedido, entendido](const Decisao& d) -> RespostaHttp {
              if (d.veredito == Veredito::PedeCredenciais) return respostaDeErro(401, kDesafio);
              if (pedido.verbo != verbo::post) return respostaDeErro(405, "Allow: POST\r\n");
              if (const auto* resposta = std::get_if<RespostaSoap>(&*entendido)) return respostaSoap(c.metricas, *resposta);
              const Pedido p = std::get<Pedido>(*entendido);
              if (d.veredito == Veredito::Nega)
                return respostaSoap(c.metricas,
                                    {403, respostaFalha(falhaDoCliente(std::string(kAcessoNegado))), nomeDa(p.operacao), std::nullopt});
              if (p.operacao != OperacaoSoap::Gravex) return respostaSoap(c.metricas, soap->atende(p));
              // The scale of the port the word names reads (or this loop,
              // when the reading need not wait); the answer goes back to the
              // connection's loop, which writes it.
              return RespostaAdiada{{}, [&c](ConclusaoHttp conclui) {
                                      c.leituras.pede([&c, conclui](std::shared_ptr<const LeituraTomada> leitura) {
                                        conclui(respostaSoap(c.metricas, AplicacaoSoap::respostaGravex(*leitura)));
                                      });
                                    }};
            });
          }};
}

Rota rotaWsdl(ContextoDasRotas& c) {
  return {"wsdl", [&c](PedidoHttp& pedido) -> RespostaHttp {
            return c.porteiro.decide(pedido, std::nullopt, [&pedido](const Decisao& d) -> RespostaHttp {
              if (d.veredito == Veredito::PedeCredenciais) return respostaDeErro(401, kDesafio);
              if (pedido.verbo != verbo::get && pedido.verbo != verbo::head)
                return respostaDeErro(405, "Allow: GET, HEAD\r\n");
              RespostaPronta r;
              r.tipo = kTipoXml;
              r.corpo = documentoWsdl(hospedeiroValido(pedido.host) ? pedido.host : pedido.hospedeiroLigado, pedido.tls);
              return r;
            });
          }};
}

}  // namespace server
