/*
 * Declares each metric family of the service once, as a constant, and turns its events and its
 * state at scrape time into Metricas calls and samples. Closed label sets come from the enum
 * arrays through nomeDo, so a label value is the name its enum gives. The conta functions feed
 * counters and the reading histogram as things happen. amostrasDo builds, for each scrape, the
 * gauges and the counts kept elsewhere: the access log's dropped lines, password checks and the
 * Modbus server's counts. The Modbus families are left out of familiasDoServico, so
 * Metricas::texto writes them after the rest, and only when their samples are given.
 */
#include "server/MetricasDoServico.h"

#include "scale/GravexExtensoes.h"
#include "server/modbus/ContagemModbus.h"

namespace server {

namespace {

// The names of an enum's values, in its order: a label's closed set.
template <class Enum, size_t N>
std::vector<std::string_view> nomes(const Enum (&valores)[N]) {
  // N comes from the array's size. Each element goes through the nomeDo overload for its enum
  // type, keeping the array's order.
  std::vector<std::string_view> v;
  for (const auto valor : valores) v.push_back(nomeDo(valor));
  return v;
}

// The label set holds views into scale::kNomesDosEstados, in the table's order.
std::vector<std::string_view> estados() { return {std::begin(scale::kNomesDosEstados), std::end(scale::kNomesDosEstados)}; }

using enum TipoDeFamilia;

// Both labels are open, so each pair of operation and status becomes a series at its first
// request.
const Familia kRequisicoes{"gravex_http_requests_total", Contador,
                           "HTTP requests answered, by SOAP operation or resource and status.", {"operation", "status"}};
// One label with a closed set: Metricas shows every kind at zero from registration on.
const Familia kFalhas{"gravex_soap_faults_total", Contador, "SOAP faults answered, by the kind of their faultcode.",
                      {"kind"}, nomes(kTiposDeFalha)};
// Two labels with the last one closed: all of a port's outcomes appear at its first reading, since
// one soma sizes the series for every value.
const Familia kLeituras{"gravex_readings_total", Contador, "Readings of a scale, by port and outcome.",
                        {"port", "outcome"}, nomes(kResultadosLeitura)};
const Familia kPorEstado{"gravex_readings_by_state_total", Contador,
                         "Readings of a scale, by port and the state the reading told.", {"port", "state"}, estados()};
const Familia kMotivos{"gravex_port_open_failures_total", Contador,
                       "Readings whose serial port did not open, by port and reason.", {"port", "reason"},
                       nomes(kClassesDoMotivo)};
// Bucket bounds in seconds: a scale asked answers in tens of milliseconds, a
// silent one times out near a second.
const Familia kDuracao{"gravex_reading_duration_seconds", Histograma, "Time taken by one reading of a scale, by port.",
                       {"port"}, {}, {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10}};
// These label lists end with name, and a sample without a name simply omits it, because rotulos
// stops at the shorter list.
const Familia kConectada{"gravex_scale_connected", Medidor,
                         "Whether the path to the scale was there at its last reading (its port opened and did not drop).",
                         {"port", "name"}};
const Familia kIdade{"gravex_scale_last_reading_age_seconds", Medidor,
                     "Seconds since the scale last gave a weight (since the service started when it has not).", {"port", "name"}};
const Familia kPeso{"gravex_scale_weight", Medidor, "The scale's last weight, in its own unit.", {"port", "name"}};
const Familia kEstado{"gravex_scale_state", Medidor, "The state of the scale's last reading: 1 for the state it is in.",
                      {"port", "state", "name"}};
const Familia kConexoes{"gravex_open_connections", Medidor, "HTTP connections open now."};
// A counter by type, but fed as a sample of the moment from amostrasDo rather than through soma.
const Familia kLinhasPerdidas{"gravex_access_log_dropped_lines_total", Contador,
                              "Access-log lines dropped because the log was not read fast enough."};
const Familia kRecusadas{"gravex_refused_connections_total", Contador, "Connections refused at once by a cap, by cap.",
                         {"limit"}, nomes(kCapsDeConexoes)};
// Its closed set is written out here instead of coming from an enum; with one label, both values
// show at zero from the start.
const Familia kPublicadas{"gravex_published_readings_total", Contador,
                          "Readings handed to the MQTT broker, by whether it took them.", {"accepted"}, {"true", "false"}};
const Familia kSenhas{"gravex_password_checks_total", Contador,
                      "Passwords checked against their hash (guessing shows here; answers refused before a hash do not count)."};
const Familia kPalavra{"gravex_configuration_word", Medidor, "The configuration word: port x 16 + model x 2 + mode."};
const Familia kVersao{"gravex_build_info", Medidor, "The running build; always 1.", {"version"}};
// Kept by the Modbus server itself and shown, after the rest, only with --modbus.
const Familia kModbusPedidos{"gravex_modbus_requests_total", Contador, "Modbus requests answered, exceptions included."};
const Familia kModbusExcecoes{"gravex_modbus_exceptions_total", Contador,
                              "Modbus requests answered with an exception, by exception code.", {"code"}};
const Familia kModbusRecusadas{"gravex_modbus_refused_connections_total", Contador,
                               "Modbus connections closed as soon as accepted, by reason.", {"reason"}};
const Familia kModbusExpiradas{"gravex_modbus_expired_connections_total", Contador,
                               "Modbus connections closed by a deadline (idle, or a request too slow)."};
const Familia kModbusComandos{"gravex_modbus_commands_total", Contador,
                              "Tares and zeroes asked over Modbus, by whether the scale took them.", {"taken"}};
const Familia kModbusConexoes{"gravex_modbus_open_connections", Medidor, "Modbus connections open now."};

// Every code in kCodigosDeExcecao and every reason in kRecusas gets a sample, zero counts
// included. porCodigo is indexed by the code's value, and porRecusa by the enum's underlying
// value.
void amostrasDoModbus(const modbus::ContagemModbus& m, std::vector<Amostra>& a) {
  const auto n = [](uint64_t v) { return static_cast<double>(v); };
  a.push_back({&kModbusPedidos, {}, n(m.pedidos)});
  for (const uint8_t codigo : modbus::kCodigosDeExcecao)
    a.push_back({&kModbusExcecoes, {std::to_string(codigo)}, n(m.porCodigo[codigo])});
  for (const MotivoDeRecusa r : modbus::kRecusas)
    a.push_back({&kModbusRecusadas, {std::string(nomeDo(r))}, n(m.porRecusa[static_cast<size_t>(r)])});
  a.push_back({&kModbusExpiradas, {}, n(m.expiradas)});
  // One family, two samples: commands the scale took and commands it did not.
  a.push_back({&kModbusComandos, {"true"}, n(m.comandosFeitos)});
  a.push_back({&kModbusComandos, {"false"}, n(m.comandosFalhos)});
  a.push_back({&kModbusConexoes, {}, n(m.abertas)});
}

}  // namespace

const std::vector<const Familia*>& familiasDoServico() {
  // Built once, on the first call. The order here is the order of /metrics, because Metricas
  // registers the families in it.
  static const std::vector<const Familia*> familias{
      &kRequisicoes, &kFalhas,     &kLeituras,       &kPorEstado, &kMotivos,    &kDuracao,
      &kConectada,   &kIdade,      &kPeso,           &kEstado,    &kConexoes,   &kLinhasPerdidas,
      &kRecusadas,   &kPublicadas, &kSenhas,         &kPalavra,   &kVersao};
  return familias;
}

// Substrings are tested in this order and case as written, and the first hit wins. Example: a
// reason containing permission denied becomes SemPermissao, whatever path comes before it. Any
// other non-empty text is Outro.
ClasseDoMotivo classeDoMotivo(std::string_view motivo) {
  if (motivo.empty()) return ClasseDoMotivo::Desconhecido;
  if (motivo.find("no such device") != std::string_view::npos) return ClasseDoMotivo::SemDispositivo;
  if (motivo.find("permission denied") != std::string_view::npos) return ClasseDoMotivo::SemPermissao;
  if (motivo.find("device busy") != std::string_view::npos) return ClasseDoMotivo::Ocupado;
  return ClasseDoMotivo::Outro;
}

std::string_view nomeDo(ClasseDoMotivo classe) {
  switch (classe) {
    case ClasseDoMotivo::SemDispositivo: return "no_such_device";
    case ClasseDoMotivo::SemPermissao: return "permission_denied";
    case ClasseDoMotivo::Ocupado: return "device_busy";
    case ClasseDoMotivo::Outro: return "other";
    case ClasseDoMotivo::Desconhecido: return "unknown";
  }
  return "unknown";
}

std::string_view nomeDo(CapDeConexoes cap) {
  // Any cap other than Total takes the per-client name.
  return cap == CapDeConexoes::Total ? "connections" : "connections_per_client";
}

void contaRequisicao(Metricas& metricas, std::string_view operacao, int status) {
  // The status becomes its decimal text: 200 gives the label value "200".
  metricas.soma(kRequisicoes, {operacao, std::to_string(status)});
}

void contaFalhaSoap(Metricas& metricas, TipoDeFalha tipo) { metricas.soma(kFalhas, {nomeDo(tipo)}); }

void contaLeitura(Metricas& metricas, const LeituraTomada& l, std::string_view estado) {
  // Every outcome, state and reason of a port read once shows, at zero too.
  metricas.soma(kLeituras, {l.porta, nomeDo(l.resultado)});
  metricas.soma(kPorEstado, {l.porta, estado});
  const bool fechada = l.resultado == ResultadoLeitura::PortaFechada;
  // Added with n of 0 when the port did open, so the port's reason series exists at zero from its
  // first reading; only PortaFechada counts.
  metricas.soma(kMotivos, {l.porta, nomeDo(classeDoMotivo(l.motivo))}, fechada ? 1 : 0);
  metricas.observa(kDuracao, {l.porta}, l.duracao.count());
}

void contaRecusada(Metricas& metricas, CapDeConexoes cap) { metricas.soma(kRecusadas, {nomeDo(cap)}); }

void contaPublicacao(Metricas& metricas, bool aceita) { metricas.soma(kPublicadas, {aceita ? "true" : "false"}); }

std::vector<Amostra> amostrasDo(const MedidasDoMomento& agora) {
  std::vector<Amostra> a;
  // The gauges of the scales of --scales, each labelled by port, and by
  // name after the rest when the mapping gives one (a scale without one
  // shows as it always did).
  const auto rotulos = [](const MedidaDaBalanca& b, std::vector<std::string> valores) {
    if (!b.nome.empty()) valores.push_back(b.nome);
    return valores;
  };
  // Example: scale COM1 named press gives gravex_scale_connected{port="COM1",name="press"} 1;
  // without a name, only the port label.
  for (const auto& b : agora.balancas) a.push_back({&kConectada, rotulos(b, {b.porta}), b.conectada ? 1.0 : 0.0});
  for (const auto& b : agora.balancas) a.push_back({&kIdade, rotulos(b, {b.porta}), b.idade});
  for (const auto& b : agora.balancas)
    if (b.peso) a.push_back({&kPeso, rotulos(b, {b.porta}), *b.peso});
  // One sample per known state per scale: 1 for the state equal to the last reading's, 0 for the
  // rest.
  for (const auto& b : agora.balancas)
    for (const std::string_view estado : scale::kNomesDosEstados)
      a.push_back({&kEstado, rotulos(b, {b.porta, std::string(estado)}), b.estado == estado ? 1.0 : 0.0});
  a.push_back({&kConexoes, {}, static_cast<double>(agora.conexoes)});
  a.push_back({&kLinhasPerdidas, {}, static_cast<double>(agora.linhasPerdidas)});
  a.push_back({&kSenhas, {}, static_cast<double>(agora.hashes)});
  a.push_back({&kPalavra, {}, static_cast<double>(agora.configuracao)});
  // The value is always 1; the version travels in the label.
  a.push_back({&kVersao, {std::string(agora.versao)}, 1});
  // Null without --modbus, so then no Modbus family is written at all.
  if (agora.modbus) amostrasDoModbus(*agora.modbus, a);
  return a;
}

}  // namespace server
