#include "server/Porteiro.h"

#include <boost/asio/post.hpp>

#include <algorithm>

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
RespostaHttp depoisDa(const Decisao& decisao, std::function<RespostaHttp(const Decisao&)> seguinte) {
  if (decisao.atraso.count() == 0) return seguinte(decisao);
  return RespostaAdiada{decisao.atraso, [decisao, seguinte = std::move(seguinte)](ConclusaoHttp conclui) {
                          conclui(seguinte(decisao));
                        }};
}

// "Allow: GET, HEAD\r\n"
std::string campoAllow(const std::vector<boost::beast::http::verb>& metodos) {
  std::string campo = "Allow: ";
  for (size_t i = 0; i < metodos.size(); ++i) {
    if (i > 0) campo += ", ";
    const auto nome = boost::beast::http::to_string(metodos[i]);
    campo.append(nome.data(), nome.size());
  }
  return campo + "\r\n";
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

RespostaHttp Porteiro::abre(PedidoHttp& pedido, const Rota& rota) {
  const auto& metodos = rota.metodos;
  const bool aceito = metodos.empty() || std::find(metodos.begin(), metodos.end(), pedido.verbo) != metodos.end();
  // Only a request the route takes is read for what it needs (SOAP: its
  // operation); the others get their 405 (or 401 first) as they are.
  std::optional<Chamada> lida;
  if (aceito && rota.entende) lida = rota.entende(pedido);
  const Papel papel = lida ? lida->papel : aceito ? rota.chamada.papel : Papel::Leitor;
  const auto operacao = papel == Papel::Administrador ? std::optional(OperacaoSoap::AlteraConfiguracao) : std::nullopt;
  return decide(pedido, operacao, [&rota, &pedido, aceito, lida = std::move(lida)](const Decisao& d) -> RespostaHttp {
    auto erro = [&rota](int status, std::string_view extra = {}) {
      return rota.erro ? rota.erro(status, extra) : respostaDeErro(status, extra);
    };
    if (d.veredito == Veredito::PedeCredenciais && !(rota.semCredenciais && rota.semCredenciais(pedido)))
      return respostaDeErro(401, kDesafio);
    if (!aceito) return erro(405, campoAllow(rota.metodos));
    const Chamada& chamada = lida ? *lida : rota.chamada;
    if (d.veredito == Veredito::Nega) return chamada.recusa ? chamada.recusa(d) : erro(403);
    return chamada.atende(pedido);
  });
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
