// The service's metric families, each declared once here with its labels,
// and what feeds them: the readings' owner, the routes, the transport and
// the publisher. Label values are the names of the enums that name them
// (TipoDeFalha, ResultadoLeitura, ClasseDoMotivo, CapDeConexoes) and the one
// table of state names (scale::kNomesDosEstados).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/Http.h"
#include "server/LeituraTomada.h"
#include "server/Metricas.h"
#include "server/Soap.h"

namespace server {

namespace modbus {
struct ContagemModbus;
}

// Every family of the service, in the order /metrics writes them; a
// Metricas made from them shows each enum's series from the start.
const std::vector<const Familia*>& familiasDoServico();

// Why a port did not open, reduced to a few words from the library's reason
// so that a label never carries a device path.
enum class ClasseDoMotivo { SemDispositivo, SemPermissao, Ocupado, Outro, Desconhecido };
inline constexpr ClasseDoMotivo kClassesDoMotivo[] = {ClasseDoMotivo::SemDispositivo, ClasseDoMotivo::SemPermissao,
                                                      ClasseDoMotivo::Ocupado, ClasseDoMotivo::Outro,
                                                      ClasseDoMotivo::Desconhecido};
ClasseDoMotivo classeDoMotivo(std::string_view motivo);
std::string_view nomeDo(ClasseDoMotivo classe);

std::string_view nomeDo(CapDeConexoes cap);

// One answered HTTP request: the SOAP operation or the resource, and the
// status it got.
void contaRequisicao(Metricas& metricas, std::string_view operacao, int status);
// One SOAP fault answered.
void contaFalhaSoap(Metricas& metricas, TipoDeFalha tipo);
// One reading a scale took itself; `estado` the state it told ("ok",
// "disconnected"...).
void contaLeitura(Metricas& metricas, const LeituraTomada& leitura, std::string_view estado);
// A connection refused by a cap.
void contaRecusada(Metricas& metricas, CapDeConexoes cap);
// A reading handed to the MQTT broker, taken by it or not.
void contaPublicacao(Metricas& metricas, bool aceita);

// One scale of --scales as its gauges show it now.
struct MedidaDaBalanca {
  std::string porta;  // "COM1"
  std::string nome;   // what the mapping calls it: its gauges' `name` label; "" for none (no label)
  bool conectada = false;  // its port opened at its last reading, and did not drop
  double idade = 0;  // seconds since it last gave a weight (since the service started when it has not)
  std::optional<double> peso;  // its last weight, in its own unit
  std::string_view estado;     // its last reading's state; empty before its first
};

// What the exposition reads at the moment it is asked.
struct MedidasDoMomento {
  size_t conexoes = 0;
  int32_t configuracao = 0;
  std::string_view versao;
  uint64_t linhasPerdidas = 0;  // of the access log
  uint64_t hashes = 0;          // passwords checked against their hash so far
  std::vector<MedidaDaBalanca> balancas;
  const modbus::ContagemModbus* modbus = nullptr;  // its counts, kept by the Modbus server; null without --modbus
};
// Its samples, for Metricas::texto.
std::vector<Amostra> amostrasDo(const MedidasDoMomento& agora);

}  // namespace server
