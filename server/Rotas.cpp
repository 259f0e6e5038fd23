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
  // Filters that every request passes before any route go here, in order:
  //   rotas.filtra(filtroDeX(c));
  rotas.registra(std::string(kCaminhoSoap), rotaSoap(c));
  rotas.registra(std::string(kCaminhoWsdl), rotaWsdl(c));
  rotas.registra("/metrics", rotaMetricas(c));
  const Rota pagina = rotaPagina(c);
  for (const auto caminho : pagina::caminhos()) rotas.registra(std::string(caminho), pagina);
  const Rota balancas = rotaBalancas(c);
  rotas.registra("/api/balancas", balancas);
  // The scales' own stream in place of the configured scale's.
  if (c.balancas) rotas.registra("/events", balancas);
  return rotas;
}

}  // namespace server
