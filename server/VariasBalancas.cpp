/*
 * Turns the readings of the scales run by balancas::Balancas into the service's LeituraTomada, all
 * through leituraDoServico. That conversion serves three uses: a per-port reader that asks a scale
 * for its next reading and blocks on it, a listener that counts every reading in the metrics, and
 * the text form of one reading.
 */
#include "server/VariasBalancas.h"

#include <future>
#include <memory>

#include "platform/LeituraLocal.h"
#include "server/Publicacao.h"
#include "service/Leitura.h"

namespace server {

LeituraTomada leituraDoServico(const balancas::LeituraDeBalanca& b) {
  LeituraTomada l;
  // Precedence: a port that did not open, then a library error, then an empty weight. Only what
  // remains is a weight.
  l.resultado = !b.conectada         ? ResultadoLeitura::PortaFechada
                : !b.erro.empty()    ? ResultadoLeitura::Falhou
                : b.peso.empty()     ? ResultadoLeitura::Vazio
                                     : ResultadoLeitura::Peso;
  l.peso = b.peso;
  // Balancas numbers ports from 1, while nomeDaPorta takes a zero-based index.
  l.porta = platform::nomeDaPorta(b.porta - 1);
  l.modelo = b.modelo;
  l.modo = b.modo;
  l.erro = b.erro;
  l.quando = b.quando;
  l.duracao = b.duracao;
  l.contada = true;  // by contaLeituras, as the scale's thread took it
  l.tipada = b.tipada;
  return l;
}

ServicoBalanca::LeitorDePorta leitorDasBalancas(balancas::Balancas& balancas) {
  return [&balancas](int32_t indice) -> std::optional<LeituraTomada> {
    // The promise is shared because the callback is copied into Balancas. If Balancas drops the
    // callback uncalled, get() throws future_error.
    auto prometida = std::make_shared<std::promise<balancas::LeituraDeBalanca>>();
    auto futura = prometida->get_future();
    // indice is zero-based, hence +1. False means no scale reads that port.
    if (!balancas.pedeProxima(indice + 1, [prometida](const balancas::LeituraDeBalanca& l) { prometida->set_value(l); }))
      return std::nullopt;
    try {
      return leituraDoServico(futura.get());
    } catch (const std::future_error&) {
      // The scales stopped first: the service is stopping.
      LeituraTomada l;
      l.porta = platform::nomeDaPorta(indice);
      l.erro = "the service is stopping";
      l.quando = std::chrono::system_clock::now();
      return l;
    }
  };
}

uint64_t contaLeituras(balancas::Balancas& balancas, Metricas& metricas) {
  return balancas.inscreve([&metricas](const balancas::LeituraDeBalanca& b) {
    const auto l = leituraDoServico(b);
    // Runs on each scale's own thread, so metricas must outlive the subscription.
    metricas.leitura(l.porta, l.resultado, b.duracao, b.motivo);
  });
}

std::string mensagemDaBalanca(const balancas::LeituraDeBalanca& b) {
  auto l = leituraDoServico(b);
  l.seq = b.seq;  // the scale's own count
  return service::textoDaLeitura(formaComum(l));
}

}  // namespace server
