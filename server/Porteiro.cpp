#include "server/Porteiro.h"

#include <boost/asio/post.hpp>

namespace server {

namespace {

MemoriaDeCredenciais& memoriaDe(const PedidoHttp& pedido) {
  auto& memoria = *pedido.memoria;
  if (auto* m = std::any_cast<MemoriaDeCredenciais>(&memoria)) return *m;
  return memoria.emplace<MemoriaDeCredenciais>();
}

PedidoDeAcesso pedidoDeAcesso(const PedidoHttp& pedido, std::optional<OperacaoSoap> operacao) {
  return {pedido.caminho, pedido.metodo, operacao, pedido.autorizacao, pedido.ip};
}

// The route's answer after the pause the rules asked for, on the loop.
RespostaHttp depoisDa(const Decisao& decisao, Porteiro::Seguinte seguinte) {
  if (decisao.atraso.count() == 0) return seguinte(decisao);
  return RespostaAdiada{decisao.atraso, [decisao, seguinte = std::move(seguinte)](ConclusaoHttp conclui) {
                          conclui(seguinte(decisao));
                        }};
}

}  // namespace

Porteiro::Porteiro(std::shared_ptr<Acesso> acesso)
    : acesso_(acesso ? std::move(acesso) : std::make_shared<Acesso>(RegrasDeAcesso{})),
      trabalho_(verificacoes_.get_executor()),
      verificador_([this] { verificacoes_.run(); }) {}

Porteiro::~Porteiro() {
  trabalho_.reset();
  verificador_.join();
}

RespostaHttp Porteiro::decide(PedidoHttp& pedido, std::optional<OperacaoSoap> operacao, Seguinte seguinte) {
  const PedidoDeAcesso acesso = pedidoDeAcesso(pedido, operacao);
  if (!acesso_->custaHash(acesso, memoriaDe(pedido))) {
    const Decisao decisao = acesso_->decide(acesso, memoriaDe(pedido));
    pedido.usuario = decisao.usuario;
    return depoisDa(decisao, std::move(seguinte));
  }
  // Before the hash: a guessing client is answered without one, and the
  // checks waiting for this thread stay few (see Acesso::triagem).
  auto vaga = std::make_shared<Vaga>();
  switch (acesso_->triagem(acesso, *vaga)) {
    case Triagem::Ocupado:
      return respostaDeErro(503, "Retry-After: 1\r\n");
    case Triagem::Recusa: {
      Decisao recusa;
      recusa.veredito = Veredito::PedeCredenciais;
      recusa.atraso = std::chrono::duration_cast<std::chrono::milliseconds>(Acesso::kEspera);
      return depoisDa(recusa, std::move(seguinte));
    }
    case Triagem::Verifica:
      break;
  }
  // The connection waits for this and touches nothing meanwhile, so the
  // request and its memory are the verifier's until the answer is posted.
  return RespostaAdiada{{}, [this, &pedido, acesso, vaga, seguinte = std::move(seguinte)](ConclusaoHttp conclui) {
                          boost::asio::post(verificacoes_, [this, &pedido, acesso, vaga, seguinte, conclui] {
                            const Decisao decisao = acesso_->decide(acesso, memoriaDe(pedido));
                            pedido.usuario = decisao.usuario;
                            // The place is given back with the hash done.
                            *vaga = Vaga();
                            // Back on the loop, after the pause if any.
                            conclui(RespostaAdiada{decisao.atraso, [decisao, seguinte](ConclusaoHttp c) {
                                                     c(seguinte(decisao));
                                                   }});
                          });
                        }};
}

Decisao Porteiro::alteracao(const PedidoHttp& pedido) {
  const PedidoDeAcesso acesso{pedido.caminho, "POST", OperacaoSoap::AlteraConfiguracao, pedido.autorizacao, pedido.ip};
  if (acesso_->custaHash(acesso, memoriaDe(pedido))) {
    Decisao naoProvadas;
    naoProvadas.veredito = Veredito::PedeCredenciais;
    return naoProvadas;
  }
  return acesso_->decide(acesso, memoriaDe(pedido));
}

}  // namespace server
