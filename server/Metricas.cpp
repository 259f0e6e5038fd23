#include "server/Metricas.h"

#include <charconv>

#include "scale/GravexExtensoes.h"
#include "server/modbus/ContagemModbus.h"

namespace server {

namespace {

// One family of the exposition: declared once, here.
struct Familia {
  std::string_view nome, tipo, ajuda;
};

constexpr Familia kRequisicoes{"gravex_http_requests_total", "counter",
                               "HTTP requests answered, by SOAP operation or resource and status."};
constexpr Familia kFalhas{"gravex_soap_faults_total", "counter", "SOAP faults answered, by the kind of their faultcode."};
constexpr Familia kLeituras{"gravex_readings_total", "counter", "Readings of a scale, by port and outcome."};
constexpr Familia kPorEstado{"gravex_readings_by_state_total", "counter",
                             "Readings of a scale, by port and the state the reading told."};
constexpr Familia kMotivos{"gravex_port_open_failures_total", "counter",
                           "Readings whose serial port did not open, by port and reason."};
constexpr Familia kDuracao{"gravex_reading_duration_seconds", "histogram", "Time taken by one reading of a scale, by port."};
constexpr Familia kConectada{"gravex_scale_connected", "gauge",
                             "Whether the path to the scale was there at its last reading (its port opened and did not drop)."};
constexpr Familia kIdade{"gravex_scale_last_reading_age_seconds", "gauge",
                         "Seconds since the scale last gave a weight (since the service started when it has not)."};
constexpr Familia kPeso{"gravex_scale_weight", "gauge", "The scale's last weight, in its own unit."};
constexpr Familia kEstado{"gravex_scale_state", "gauge",
                          "The state of the scale's last reading: 1 for the state it is in."};
constexpr Familia kConexoes{"gravex_open_connections", "gauge", "HTTP connections open now."};
constexpr Familia kLinhasPerdidas{"gravex_access_log_dropped_lines_total", "counter",
                                  "Access-log lines dropped because the log was not read fast enough."};
constexpr Familia kRecusadas{"gravex_refused_connections_total", "counter",
                             "Connections refused at once by a cap, by cap."};
constexpr Familia kPublicadas{"gravex_published_readings_total", "counter",
                              "Readings handed to the MQTT broker, by whether it took them."};
constexpr Familia kSenhas{"gravex_password_checks_total", "counter",
                          "Passwords checked against their hash (guessing shows here; answers refused before a hash do not count)."};
constexpr Familia kPalavra{"gravex_configuration_word", "gauge",
                           "The configuration word: port x 16 + model x 2 + mode."};
constexpr Familia kVersao{"gravex_build_info", "gauge", "The running build; always 1."};
constexpr Familia kModbusPedidos{"gravex_modbus_requests_total", "counter",
                                 "Modbus requests answered, exceptions included."};
constexpr Familia kModbusExcecoes{"gravex_modbus_exceptions_total", "counter",
                                  "Modbus requests answered with an exception, by exception code."};
constexpr Familia kModbusRecusadas{"gravex_modbus_refused_connections_total", "counter",
                                   "Modbus connections closed as soon as accepted, by reason."};
constexpr Familia kModbusExpiradas{"gravex_modbus_expired_connections_total", "counter",
                                   "Modbus connections closed by a deadline (idle, or a request too slow)."};
constexpr Familia kModbusComandos{"gravex_modbus_commands_total", "counter",
                                  "Tares and zeroes asked over Modbus, by whether the scale took them."};
constexpr Familia kModbusConexoes{"gravex_modbus_open_connections", "gauge", "Modbus connections open now."};

// A label value as the text format wants it: backslash, quote and line
// feed escaped.
std::string rotulo(std::string_view valor) {
  std::string s;
  for (char c : valor) {
    if (c == '\\') s += "\\\\";
    else if (c == '"') s += "\\\"";
    else if (c == '\n') s += "\\n";
    else s += c;
  }
  return s;
}

// The shortest text that reads back as the same double: 0.005, not
// 0.0050000000000000001.
std::string numero(double valor) {
  char texto[32];
  const auto fim = std::to_chars(texto, texto + sizeof texto, valor).ptr;
  return std::string(texto, fim);
}

// The one writer: a family's head, then its samples.
class Escrita {
 public:
  explicit Escrita(std::string& s) : s_(s) {}

  void cabeca(const Familia& f) {
    s_ += "# HELP ";
    s_ += f.nome;
    s_ += ' ';
    s_ += f.ajuda;
    s_ += "\n# TYPE ";
    s_ += f.nome;
    s_ += ' ';
    s_ += f.tipo;
    s_ += '\n';
  }
  // `rotulos` already written as `{k="v",...}`, or empty.
  void amostra(std::string_view nome, std::string_view rotulos, std::string_view valor) {
    s_ += nome;
    s_ += rotulos;
    s_ += ' ';
    s_ += valor;
    s_ += '\n';
  }
  void amostra(std::string_view nome, std::string_view rotulos, uint64_t valor) {
    amostra(nome, rotulos, std::to_string(valor));
  }
  // A family with no label.
  void simples(const Familia& f, uint64_t valor) {
    cabeca(f);
    amostra(f.nome, {}, valor);
  }
  // A counter by one label, every value of its enum shown even at zero so
  // that rates and alerts have a series from the start.
  template <class Enum, size_t N>
  void porEnum(const Familia& f, std::string_view chave, const Enum (&valores)[N], const std::array<uint64_t, N>& n) {
    cabeca(f);
    for (size_t i = 0; i < N; ++i)
      amostra(f.nome, "{" + std::string(chave) + "=\"" + rotulo(nomeDo(valores[i])) + "\"}", n[i]);
  }

 private:
  std::string& s_;
};

template <class Enum, size_t N>
size_t indiceDe(Enum valor, const Enum (&valores)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (valores[i] == valor) return i;
  return N - 1;
}

}  // namespace

std::string_view nomeDo(ResultadoLeitura resultado) {
  switch (resultado) {
    case ResultadoLeitura::Peso: return "weight";
    case ResultadoLeitura::Vazio: return "empty";
    case ResultadoLeitura::PortaFechada: return "port_not_opened";
    case ResultadoLeitura::Falhou: return "failed";
  }
  return "failed";
}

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
  return cap == CapDeConexoes::Total ? "connections" : "connections_per_client";
}

void Metricas::requisicao(std::string_view operacao, int status) {
  std::lock_guard trava(guarda_);
  ++requisicoes_[{std::string(operacao), status}];
}

void Metricas::falhaSoap(TipoDeFalha tipo) {
  std::lock_guard trava(guarda_);
  ++falhas_[indiceDe(tipo, kTiposDeFalha)];
}

void Metricas::leitura(std::string_view porta, ResultadoLeitura resultado, std::chrono::duration<double> duracao,
                       std::string_view motivo, std::string_view estado) {
  const double segundos = duracao.count();
  std::lock_guard trava(guarda_);
  auto& p = porPorta_[std::string(porta)];
  ++p.leituras[indiceDe(resultado, kResultadosLeitura)];
  if (resultado == ResultadoLeitura::PortaFechada) ++p.motivos[indiceDe(classeDoMotivo(motivo), kClassesDoMotivo)];
  if (const auto e = p.estados.find(estado); e != p.estados.end()) ++e->second;
  else p.estados.emplace(estado, 1);
  for (size_t i = 0; i < kLimites.size(); ++i)
    if (segundos <= kLimites[i]) ++p.baldes[i];
  ++p.contagem;
  p.soma += segundos;
}

void Metricas::recusada(CapDeConexoes cap) {
  std::lock_guard trava(guarda_);
  ++recusadas_[indiceDe(cap, kCapsDeConexoes)];
}

void Metricas::acompanhaModbus(std::shared_ptr<const modbus::ContagemModbus> contagem) {
  std::lock_guard trava(guarda_);
  modbus_ = std::move(contagem);
}

void Metricas::publicacao(bool aceita) {
  std::lock_guard trava(guarda_);
  ++publicadas_[aceita ? 1 : 0];
}

std::string Metricas::texto(const MedidasDoMomento& agora) const {
  std::lock_guard trava(guarda_);
  std::string s;
  s.reserve(4096);
  Escrita e(s);

  e.cabeca(kRequisicoes);
  for (const auto& [chave, n] : requisicoes_)
    e.amostra(kRequisicoes.nome,
              "{operation=\"" + rotulo(chave.first) + "\",status=\"" + std::to_string(chave.second) + "\"}", n);
  e.porEnum(kFalhas, "kind", kTiposDeFalha, falhas_);
  // The reading families, each series labelled by port, every outcome and
  // reason of a port read once shown, at zero too.
  e.cabeca(kLeituras);
  for (const auto& [porta, p] : porPorta_)
    for (size_t i = 0; i < std::size(kResultadosLeitura); ++i)
      e.amostra(kLeituras.nome,
                "{port=\"" + rotulo(porta) + "\",outcome=\"" + std::string(nomeDo(kResultadosLeitura[i])) + "\"}",
                p.leituras[i]);
  e.cabeca(kPorEstado);
  for (const auto& [porta, p] : porPorta_)
    for (const std::string_view estado : scale::kNomesDosEstados) {
      const auto n = p.estados.find(estado);
      e.amostra(kPorEstado.nome, "{port=\"" + rotulo(porta) + "\",state=\"" + std::string(estado) + "\"}",
                n == p.estados.end() ? uint64_t{0} : n->second);
    }
  e.cabeca(kMotivos);
  for (const auto& [porta, p] : porPorta_)
    for (size_t i = 0; i < std::size(kClassesDoMotivo); ++i)
      e.amostra(kMotivos.nome,
                "{port=\"" + rotulo(porta) + "\",reason=\"" + std::string(nomeDo(kClassesDoMotivo[i])) + "\"}",
                p.motivos[i]);
  e.cabeca(kDuracao);
  const std::string balde = std::string(kDuracao.nome) + "_bucket";
  for (const auto& [porta, p] : porPorta_) {
    const std::string rotuloPorta = "port=\"" + rotulo(porta) + "\"";
    for (size_t i = 0; i < kLimites.size(); ++i)
      e.amostra(balde, "{" + rotuloPorta + ",le=\"" + numero(kLimites[i]) + "\"}", p.baldes[i]);
    e.amostra(balde, "{" + rotuloPorta + ",le=\"+Inf\"}", p.contagem);
    e.amostra(std::string(kDuracao.nome) + "_sum", "{" + rotuloPorta + "}", numero(p.soma));
    e.amostra(std::string(kDuracao.nome) + "_count", "{" + rotuloPorta + "}", p.contagem);
  }

  // The gauges of the scales of --scales, each labelled by port.
  e.cabeca(kConectada);
  for (const auto& b : agora.balancas)
    e.amostra(kConectada.nome, "{port=\"" + rotulo(b.porta) + "\"}", uint64_t{b.conectada ? 1u : 0u});
  e.cabeca(kIdade);
  for (const auto& b : agora.balancas) e.amostra(kIdade.nome, "{port=\"" + rotulo(b.porta) + "\"}", numero(b.idade));
  e.cabeca(kPeso);
  for (const auto& b : agora.balancas)
    if (b.peso) e.amostra(kPeso.nome, "{port=\"" + rotulo(b.porta) + "\"}", numero(*b.peso));
  e.cabeca(kEstado);
  for (const auto& b : agora.balancas)
    for (const std::string_view estado : scale::kNomesDosEstados) {
      e.amostra(kEstado.nome, "{port=\"" + rotulo(b.porta) + "\",state=\"" + std::string(estado) + "\"}",
                uint64_t{b.estado == estado ? 1u : 0u});
    }

  e.simples(kConexoes, agora.conexoes);
  e.simples(kLinhasPerdidas, agora.linhasPerdidas);
  e.porEnum(kRecusadas, "limit", kCapsDeConexoes, recusadas_);

  e.cabeca(kPublicadas);
  e.amostra(kPublicadas.nome, "{accepted=\"true\"}", publicadas_[1]);
  e.amostra(kPublicadas.nome, "{accepted=\"false\"}", publicadas_[0]);

  if (const auto* m = modbus_.get()) {
    e.simples(kModbusPedidos, m->pedidos);
    e.cabeca(kModbusExcecoes);
    for (const uint8_t codigo : modbus::kCodigosDeExcecao)
      e.amostra(kModbusExcecoes.nome, "{code=\"" + std::to_string(codigo) + "\"}", m->porCodigo[codigo].load());
    e.cabeca(kModbusRecusadas);
    for (const MotivoDeRecusa r : modbus::kRecusas)
      e.amostra(kModbusRecusadas.nome, "{reason=\"" + std::string(nomeDo(r)) + "\"}",
                m->porRecusa[static_cast<size_t>(r)].load());
    e.simples(kModbusExpiradas, m->expiradas);
    e.cabeca(kModbusComandos);
    e.amostra(kModbusComandos.nome, "{taken=\"true\"}", m->comandosFeitos.load());
    e.amostra(kModbusComandos.nome, "{taken=\"false\"}", m->comandosFalhos.load());
    e.simples(kModbusConexoes, m->abertas);
  }

  e.simples(kSenhas, agora.hashes);
  e.cabeca(kPalavra);
  e.amostra(kPalavra.nome, {}, std::to_string(agora.configuracao));
  e.cabeca(kVersao);
  e.amostra(kVersao.nome, "{version=\"" + rotulo(agora.versao) + "\"}", uint64_t{1});
  return s;
}

}  // namespace server
