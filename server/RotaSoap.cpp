// POST /soap: IBalanca's three operations; GET /wsdl: its description.
#include <boost/beast/http/verb.hpp>

#include "server/Leituras.h"
#include "server/MetricasDoServico.h"
#include "server/Rotas.h"
#include "server/Servico.h"
#include "server/Wsdl.h"

namespace server {

namespace {

using verbo = boost::beast::http::verb;
constexpr std::string_view kTipoXml = "text/xml; charset=utf-8";

// The answer as written; a fault it carries is counted.
RespostaPronta respostaSoap(Metricas& metricas, Resposta r) {
  if (r.falha) contaFalhaSoap(metricas, *r.falha);
  RespostaPronta p;
  p.status = r.status;
  p.tipo = kTipoXml;
  p.corpo = std::move(r.corpo);
  p.operacao = r.operacao;
  return p;
}

}  // namespace

Rota rotaSoap(ContextoDasRotas& c) {
  Rota rota;
  rota.rotulo = "unknown";
  rota.metodos = {verbo::post};
  // Understood before the access rules, which judge the operation.
  rota.entende = [&c](PedidoHttp& pedido) -> Chamada {
    auto entendido = c.servico.entende(pedido.corpo, pedido.acaoSoap);
    // Not understood: its fault, to whoever may read.
    if (auto* naoEntendido = std::get_if<Resposta>(&entendido))
      return Chamada([&c, resposta = std::move(*naoEntendido)](PedidoHttp&) -> RespostaHttp {
        return respostaSoap(c.metricas, resposta);
      });
    const Pedido p = std::get<Pedido>(entendido);
    Chamada chamada;
    chamada.papel = p.operacao == OperacaoSoap::AlteraConfiguracao ? Papel::Administracao : Papel::Leitura;
    chamada.recusa = [&c, p](const Decisao&) {
      return respostaSoap(c.metricas, {403, respostaFalha(falhaDoCliente(std::string(kAcessoNegado))),
                                       nomeDa(p.operacao), std::nullopt});
    };
    chamada.atende = [&c, p](PedidoHttp&) -> RespostaHttp {
      if (p.operacao != OperacaoSoap::Gravex) return respostaSoap(c.metricas, c.servico.atende(p));
      // The scale's thread reads; the answer goes back to the connection's
      // loop, which writes it. On a port one of several scales reads, that
      // scale's next reading.
      return RespostaAdiada{{}, [&c](ConclusaoHttp conclui) {
                              c.leituras.pede(
                                  [&c, conclui](std::shared_ptr<const LeituraTomada> leitura) {
                                    conclui(respostaSoap(c.metricas, c.servico.respostaGravex(*leitura)));
                                  },
                                  false, c.leituras.chaveDaConfigurada());
                            }};
    };
    return chamada;
  };
  return rota;
}

Rota rotaWsdl(ContextoDasRotas&) {
  return {"wsdl", {verbo::get, verbo::head}, Chamada([](PedidoHttp& pedido) -> RespostaHttp {
            RespostaPronta r;
            r.tipo = kTipoXml;
            r.corpo = documentoWsdl(hospedeiroValido(pedido.host) ? pedido.host : pedido.hospedeiroLigado, pedido.tls);
            return r;
          })};
}

}  // namespace server
