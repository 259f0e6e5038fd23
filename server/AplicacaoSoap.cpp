/*
 * Parses request bodies, answers the two configuration operations on the shared word and wraps a
 * reading into Gravex's answer; every failure ends as a 500 fault envelope carrying the fault's
 * kind.
 */
#include "server/AplicacaoSoap.h"

namespace server {

std::variant<Pedido, RespostaSoap> AplicacaoSoap::entende(std::string_view corpo,
                                                          std::optional<std::string_view> acaoSoap) const {
  try {
    return lePedido(corpo, acaoSoap);
  } catch (const FalhaSoap& falha) {
    // The operation name stays empty because the request was never understood.
    return RespostaSoap{500, respostaFalha(falha), {}, falha.tipo()};
  }
}

RespostaSoap AplicacaoSoap::atende(const Pedido& pedido) {
  const std::string_view operacao = nomeDa(pedido.operacao);
  try {
    // The inner handler turns any non-SOAP exception, such as one from altering the word, into a
    // Server fault, so the outer catch only ever sees FalhaSoap.
    try {
      switch (pedido.operacao) {
        case OperacaoSoap::LeConfiguracao:
          return {200, respostaInteiro(pedido.operacao, palavra_.configuracao()), operacao, std::nullopt};
        case OperacaoSoap::AlteraConfiguracao:
          palavra_.alteraConfiguracao(pedido.configuracao);
          return {200, respostaVazia(pedido.operacao), operacao, std::nullopt};
        // Gravex falls through to the Server fault below, since its answer comes from
        // respostaGravex instead.
        case OperacaoSoap::Gravex:
          break;
      }
    } catch (const FalhaSoap&) {
      throw;
    } catch (const std::exception& e) {
      throw falhaDoServidor(e.what());
    }
    throw falhaDoServidor("Operação sem tratamento");
  } catch (const FalhaSoap& falha) {
    return {500, respostaFalha(falha), operacao, falha.tipo()};
  }
}

RespostaSoap AplicacaoSoap::respostaGravex(const LeituraTomada& leitura) {
  const std::string_view operacao = nomeDa(OperacaoSoap::Gravex);
  if (leitura.erro.empty()) return {200, respostaTexto(OperacaoSoap::Gravex, leitura.peso), operacao, std::nullopt};
  const auto falha = falhaDoServidor(leitura.erro);
  return {500, respostaFalha(falha), operacao, falha.tipo()};
}

}  // namespace server
