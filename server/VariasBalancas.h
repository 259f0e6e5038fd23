// Several scales (--scales) inside the service: their readings as the
// service's own Leitura, so that SOAP, the page, the broker and the metrics
// speak of them as of the configured scale.
#pragma once

#include <string>

#include "server/Servico.h"
#include "server/balancas/Balancas.h"

namespace server {

Leitura leituraDoServico(const balancas::LeituraDeBalanca& leitura);

// For ServicoBalanca::usaLeitor: a reading of a port the scales read is
// their next one, begun after the call; it waits for the scale (on the
// readings' thread, as any reading).
ServicoBalanca::LeitorDePorta leitorDasBalancas(balancas::Balancas& balancas);

// Every reading of the scales counted in the service's metrics, by port.
// The listener's key, for Balancas::cancela.
uint64_t contaLeituras(balancas::Balancas& balancas, Metricas& metricas);

// One reading as the event stream and the broker carry it.
std::string mensagemDaBalanca(const balancas::LeituraDeBalanca& leitura);

}  // namespace server
