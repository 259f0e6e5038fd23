/*
 * Serves every request in two stages: first the filters, in the order added, then the route
 * registered for its exact path, opened through the Porteiro. A path with no route goes through
 * the same opening with the `semRota` route. Each answer is counted under the operation it names,
 * or else the label of its path's route. rotasDoServico builds the single table: three filters,
 * then each path and its route.
 */
#include "server/Rotas.h"

#include "server/MetricasDoServico.h"
#include "server/Pagina.h"
#include "server/Porteiro.h"
#include "server/modbus/FonteDeLeituras.h"
#include "server/Wsdl.h"

namespace server {

Rotas::Rotas(Rota semRota, Porteiro& porteiro, Metricas& metricas)
    : semRota_(std::move(semRota)), porteiro_(porteiro), metricas_(metricas) {}

// Filters run in the order they were added; the first one that answers ends the request.
void Rotas::filtra(FiltroHttp filtro) { filtros_.push_back(std::move(filtro)); }

// insert_or_assign: registering a path a second time replaces its earlier route instead of
// failing.
void Rotas::registra(std::string caminho, Rota rota) { rotas_.insert_or_assign(std::move(caminho), std::move(rota)); }

// The lookup key is `pedido.caminho`, the path without its query, and it must match exactly. An
// unknown path still passes through the Porteiro, with `semRota_`.
RespostaHttp Rotas::atende(PedidoHttp& pedido) {
  for (const auto& filtro : filtros_)
    if (auto resposta = filtro(pedido)) return std::move(*resposta);
  const auto it = rotas_.find(pedido.caminho);
  return porteiro_.abre(pedido, it == rotas_.end() ? semRota_ : it->second);
}

// An answer that names no operation is counted under its path's route label, or under "other" when
// no route has that path. For example, a 404 on "/x" counts as "other", not as the label of
// `semRota_`.
void Rotas::respondida(std::string_view caminho, std::string_view operacao, int status) {
  if (operacao.empty()) {
    const auto it = rotas_.find(caminho);
    operacao = it == rotas_.end() ? std::string_view("other") : std::string_view(it->second.rotulo);
  }
  contaRequisicao(metricas_, operacao, status);
}

void Rotas::recusada(CapDeConexoes cap) { contaRecusada(metricas_, cap); }

Rotas rotasDoServico(ContextoDasRotas& c) {
  Rotas rotas(semRota(c), c.porteiro, c.metricas);
  // Before any route, in this order: a name that is not the service's (a
  // rebinding DNS points it here), then a browser on another site's page,
  // then a SOAP body a browser could send cross-site without asking first.
  rotas.filtra([&c](const PedidoHttp& p) -> std::optional<RespostaPronta> {
    // A Host that is not one of the service's names gets 421 before any other check.
    if (c.nomes.admite(p.host)) return std::nullopt;
    return respostaDeErro(421);
  });
  rotas.filtra([](const PedidoHttp& p) -> std::optional<RespostaPronta> {
    // Origin and the fetch site are passed as copies only when present. A request that
    // deOutraOrigem judges cross-site gets 403.
    if (!deOutraOrigem(p.origem ? std::optional<std::string>(*p.origem) : std::nullopt,
                       p.sitioDaBusca ? std::optional<std::string>(*p.sitioDaBusca) : std::nullopt, p.host, p.tls))
      return std::nullopt;
    return respostaDeErro(403);
  });
  rotas.filtra([](const PedidoHttp& p) -> std::optional<RespostaPronta> {
    // Only a POST to the SOAP path whose content type tipoSoap rejects gets 415. Other verbs there
    // go on to the route, which takes only POST.
    if (p.caminho != kCaminhoSoap || p.verbo != boost::beast::http::verb::post || tipoSoap(p.tipo)) return std::nullopt;
    return respostaDeErro(415);
  });
  rotas.registra(std::string(kCaminhoSoap), rotaSoap(c));
  rotas.registra(std::string(kCaminhoWsdl), rotaWsdl(c));
  rotas.registra("/metrics", rotaMetricas(c));
  // The live page.
  for (const auto& arquivo : pagina::arquivos()) rotas.registra(std::string(arquivo.caminho), rotaArquivo(arquivo));
  rotas.registra("/api/estado", rotaPainel(c));
  rotas.registra("/api/leitura", rotaLeitura(c));
  rotas.registra("/api/configuracao", rotaConfiguracao(c));
  rotas.registra("/api/tara", rotaComando(c, scale::ComandoDeBalanca::Tara));
  rotas.registra("/api/zero", rotaComando(c, scale::ComandoDeBalanca::Zero));
  rotas.registra("/api/balancas", rotaBalancas(c));
  rotas.registra("/events", rotaEventos(c));
  rotas.registra("/api/pesagem", rotaPesagem(c));
  rotas.registra("/api/registros/verificacao", rotaVerificacao(c));
  return rotas;
}

}  // namespace server
