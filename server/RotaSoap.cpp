// POST /soap: IBalanca's three operations; GET /wsdl: its description.
#include <boost/beast/http/verb.hpp>

#include "server/AplicacaoSoap.h"
#include "server/Leituras.h"
#include "server/MetricasDoServico.h"
#include "server/Rotas.h"
#include "server/PalavraDeConfiguracao.h"
#include "server/Wsdl.h"

namespace server {

namespace {

using verbo = boost::beast::http::verb;
constexpr std::string_view kTipoXml = "text/xml; charset=utf-8";

// The answer as written; a fault it carries is counted.
RespostaPronta respostaSoap(Metricas& metricas, RespostaSoap r) {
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
  rota.entende = [&c, soap = std::make_shared<AplicacaoSoap>(c.palavra)](PedidoHttp& pedido) -> Chamada {
    auto entendido = soap->entende(pedido.corpo, pedido.acaoSoap);
    // Not understood: its fault, to whoever may read.
    if (auto* naoEntendido = std::get_if<RespostaSoap>(&entendido))
      return Chamada([&c, resposta = std::move(*naoEntendido)](PedidoHttp&) -> RespostaHttp {
        return respostaSoap(c.metricas, resposta);
      });
    const Pedido p = std::get<Pedido>(entendido);
    Chamada chamada;
    chamada.papel = p.operacao == OperacaoSoap::AlteraConfiguracao ? Papel::Administrador : Papel::Leitor;
    chamada.recusa = [&c, p](const Decisao&) {
      return respostaSoap(c.metricas, {403, respostaFalha(falhaDoCliente(std::string(kAcessoNegado))),
                                       nomeDa(p.operacao), std::nullopt});
    };
    chamada.atende = [&c, soap, p](PedidoHttp& pedido) -> RespostaHttp {
      if (p.operacao == OperacaoSoap::AlteraConfiguracao) {
        const int32_t antes = c.palavra.configuracao();
        auto resposta = soap->atende(p);
        if (resposta.status == 200) auditaPalavra(c, antes, pedido.usuario);
        return respostaSoap(c.metricas, std::move(resposta));
      }
      if (p.operacao != OperacaoSoap::Gravex) return respostaSoap(c.metricas, soap->atende(p));
      // The scale of the port the word names reads (or this loop, when the
      // reading need not wait); the answer goes back to the connection's
      // loop, which writes it.
      return RespostaAdiada{{}, [&c](ConclusaoHttp conclui) {
                              c.leituras.pede([&c, conclui](std::shared_ptr<const LeituraTomada> leitura) {
                                conclui(respostaSoap(c.metricas, AplicacaoSoap::respostaGravex(*leitura)));
                              });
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
