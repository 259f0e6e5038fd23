// The live page: its files, its API (/api/...) and its event stream; and
// the answer to paths no route has.
#include <boost/beast/http/verb.hpp>

#include "server/Leituras.h"
#include "server/Pagina.h"
#include "server/Porteiro.h"
#include "server/Rotas.h"

namespace server {

namespace {

RespostaPronta respostaDaPagina(pagina::RespostaPagina r) {
  RespostaPronta p;
  p.status = r.status;
  p.tipo = r.tipo;
  p.corpo = std::move(r.corpo);
  p.extra = std::move(r.extra) + std::string(pagina::kCabecalhosSeguros);
  return p;
}

// The stream of readings: the watcher stays subscribed while the handle
// lives.
RespostaEmFluxo eventos(Leituras& leituras, std::chrono::milliseconds intervalo) {
  return {pagina::cabecaDosEventos(intervalo), pagina::pulsoDosEventos(intervalo), intervalo,
          [&leituras, intervalo](RespostaEmFluxo::Entrega entrega) -> std::shared_ptr<void> {
            const uint64_t chave = leituras.inscreve(
                intervalo, [entrega = std::move(entrega)](std::shared_ptr<const LeituraTomada> leitura) {
                  entrega(std::make_shared<const std::string>(pagina::eventoDaLeitura(*leitura)));
                });
            if (chave == 0) return nullptr;
            return {static_cast<void*>(&leituras), [&leituras, chave](void*) { leituras.cancela(chave); }};
          }};
}

}  // namespace

Rota rotaPagina(ContextoDasRotas& c) {
  return {"other", [&c](PedidoHttp& pedido) -> RespostaHttp {
            // The page's change of the word is AlteraConfiguracao by another
            // road; a tare or zero changes the scale as much, and is decided
            // the same way.
            const bool altera = pagina::alteraBalanca(pedido);
            const auto operacao = altera ? std::optional(OperacaoSoap::AlteraConfiguracao) : std::nullopt;
            return c.porteiro.decide(pedido, operacao, [&c, &pedido, altera](const Decisao& d) -> RespostaHttp {
              if (d.veredito == Veredito::PedeCredenciais) return respostaDeErro(401, kDesafio);
              // The page words its own refusal of a change (the reason, as
              // JSON); any other denied path gets the plain one.
              if (d.veredito == Veredito::Nega && !altera) return respostaDeErro(403);
              auto atendimento =
                  pagina::atende(c.palavra, pedido, c.intervaloEventos, c.porteiro.alteracao(pedido), c.comandos);
              switch (atendimento.forma) {
                case pagina::Forma::Leitura:
                  // In line with the SOAP readings, on the scale's one thread.
                  return RespostaAdiada{{}, [&c](ConclusaoHttp conclui) {
                                          c.leituras.pede(
                                              [conclui](std::shared_ptr<const LeituraTomada> leitura) {
                                                conclui(respostaDaPagina(pagina::respostaDaLeitura(*leitura)));
                                              },
                                              true);
                                        }};
                case pagina::Forma::Eventos:
                  return eventos(c.leituras, c.intervaloEventos);
                case pagina::Forma::Comando:
                  // On the scale's own thread, between its readings.
                  return RespostaAdiada{{}, [&c, porta = atendimento.porta, qual = atendimento.comando](ConclusaoHttp conclui) {
                                          c.comandos->executa(porta, qual, [conclui, porta, qual](bool feito) {
                                            conclui(respostaDaPagina(pagina::respostaDoComando(porta, qual, feito)));
                                          });
                                        }};
                case pagina::Forma::Nenhuma:
                  return respostaDeErro(404);
                case pagina::Forma::Pronta:
                  break;
              }
              return respostaDaPagina(std::move(atendimento.resposta));
            });
          }};
}

ManipuladorHttp semRota(ContextoDasRotas& c) {
  return [&c](PedidoHttp& pedido) -> RespostaHttp {
    return c.porteiro.decide(pedido, std::nullopt, [](const Decisao& d) -> RespostaHttp {
      if (d.veredito == Veredito::PedeCredenciais) return respostaDeErro(401, kDesafio);
      if (d.veredito == Veredito::Nega) return respostaDeErro(403);
      return respostaDeErro(404);
    });
  };
}

}  // namespace server
