#include "server/Rotas.h"

#include "server/Metricas.h"
#include "server/Pagina.h"
#include "server/Wsdl.h"

namespace server {

Rotas::Rotas(ManipuladorHttp semRota, Metricas& metricas) : semRota_(std::move(semRota)), metricas_(metricas) {}

void Rotas::filtra(FiltroHttp filtro) { filtros_.push_back(std::move(filtro)); }

void Rotas::registra(std::string caminho, Rota rota) { rotas_.insert_or_assign(std::move(caminho), std::move(rota)); }

RespostaHttp Rotas::atende(PedidoHttp& pedido) {
  for (const auto& filtro : filtros_)
    if (auto resposta = filtro(pedido)) return std::move(*resposta);
  const auto it = rotas_.find(pedido.caminho);
  if (it == rotas_.end()) return semRota_(pedido);
  return it->second.manipulador(pedido);
}

void Rotas::respondida(std::string_view caminho, std::string_view operacao, int status) {
  if (operacao.empty()) {
    const auto it = rotas_.find(caminho);
    operacao = it == rotas_.end() ? std::string_view("other") : std::string_view(it->second.rotulo);
  }
  metricas_.requisicao(operacao, status);
}

void Rotas::recusada(CapDeConexoes cap) { metricas_.recusada(cap); }

Rotas rotasDoServico(ContextoDasRotas& c) {
  Rotas rotas(semRota(c), c.metricas);
  // Before any route, in this order: a name that is not the service's (a
  // rebinding DNS points it here), then a browser on another site's page,
  // then a SOAP body a browser could send cross-site without asking first.
  rotas.filtra([&c](const PedidoHttp& p) -> std::optional<RespostaPronta> {
    if (c.nomes.admite(p.host)) return std::nullopt;
    return respostaDeErro(421);
  });
  rotas.filtra([](const PedidoHttp& p) -> std::optional<RespostaPronta> {
    if (!deOutraOrigem(p.origem ? std::optional<std::string>(*p.origem) : std::nullopt,
                       p.sitioDaBusca ? std::optional<std::string>(*p.sitioDaBusca) : std::nullopt, p.host, p.tls))
      return std::nullopt;
    return respostaDeErro(403);
  });
  rotas.filtra([](const PedidoHttp& p) -> std::optional<RespostaPronta> {
    if (p.caminho != kCaminhoSoap || p.verbo != boost::beast::http::verb::post || tipoSoap(p.tipo)) return std::nullopt;
    return respostaDeErro(415);
  });
  rotas.registra(std::string(kCaminhoSoap), rotaSoap(c));
  rotas.registra(std::string(kCaminhoWsdl), rotaWsdl(c));
  rotas.registra("/metrics", rotaMetricas(c));
  const Rota pagina = rotaPagina(c);
  for (const auto caminho : pagina::caminhos()) rotas.registra(std::string(caminho), pagina);
  const Rota balancas = rotaBalancas(c);
  rotas.registra("/api/balancas", balancas);
  // The scales' own stream in place of the configured scale's.
  if (!c.leituras.portas().empty()) rotas.registra("/events", balancas);
  return rotas;
}

}  // namespace server
