#include "server/Metricas.h"

#include <charconv>

namespace server {

namespace {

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

void cabecalho(std::string& s, std::string_view nome, std::string_view tipo, std::string_view ajuda) {
  s += "# HELP ";
  s += nome;
  s += ' ';
  s += ajuda;
  s += "\n# TYPE ";
  s += nome;
  s += ' ';
  s += tipo;
  s += '\n';
}

// One counter by one label, every known value shown even at zero so that
// rates and alerts have a series from the start.
void porRotulo(std::string& s, std::string_view nome, std::string_view chave,
               std::initializer_list<std::string_view> conhecidos, const std::map<std::string, uint64_t>& contas) {
  std::map<std::string, uint64_t> todas(contas);
  for (auto v : conhecidos) todas.try_emplace(std::string(v), 0);
  for (const auto& [valor, n] : todas) {
    s += nome;
    s += '{';
    s += chave;
    s += "=\"" + rotulo(valor) + "\"} " + std::to_string(n) + '\n';
  }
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

std::string_view classeDoMotivo(std::string_view motivo) {
  if (motivo.empty()) return "unknown";
  if (motivo.find("no such device") != std::string_view::npos) return "no_such_device";
  if (motivo.find("permission denied") != std::string_view::npos) return "permission_denied";
  if (motivo.find("device busy") != std::string_view::npos) return "device_busy";
  return "other";
}

void Metricas::requisicao(std::string_view operacao, int status) {
  std::lock_guard trava(guarda_);
  ++requisicoes_[{std::string(operacao), status}];
}

void Metricas::falhaSoap(std::string_view codigo) {
  std::lock_guard trava(guarda_);
  ++falhas_[std::string(codigo)];
}

void Metricas::leitura(std::string_view porta, ResultadoLeitura resultado, std::chrono::duration<double> duracao,
                       std::string_view motivo) {
  const double segundos = duracao.count();
  const std::string p(porta);
  std::lock_guard trava(guarda_);
  // Every outcome and reason of a port read once shows, at zero too, so
  // that rates and alerts have a series from the start.
  for (auto r : {ResultadoLeitura::Peso, ResultadoLeitura::Vazio, ResultadoLeitura::PortaFechada, ResultadoLeitura::Falhou})
    leituras_.try_emplace({p, std::string(nomeDo(r))}, 0);
  for (const char* m : {"no_such_device", "permission_denied", "device_busy", "other", "unknown"})
    motivos_.try_emplace({p, m}, 0);
  ++leituras_[{p, std::string(nomeDo(resultado))}];
  if (resultado == ResultadoLeitura::PortaFechada) ++motivos_[{p, std::string(classeDoMotivo(motivo))}];
  auto& d = duracoes_[p];
  for (size_t i = 0; i < kLimites.size(); ++i)
    if (segundos <= kLimites[i]) ++d.baldes[i];
  ++d.contagem;
  d.soma += segundos;
}

void Metricas::recusada(std::string_view limite) {
  std::lock_guard trava(guarda_);
  ++recusadas_[std::string(limite)];
}

void Metricas::publicacao(bool aceita) {
  std::lock_guard trava(guarda_);
  ++(aceita ? publicadas_ : naoPublicadas_);
}

std::string Metricas::texto(size_t conexoes, int32_t configuracao, std::string_view versao, uint64_t hashes) const {
  std::lock_guard trava(guarda_);
  std::string s;
  s.reserve(4096);

  cabecalho(s, "gravex_http_requests_total", "counter", "HTTP requests answered, by SOAP operation or resource and status.");
  for (const auto& [chave, n] : requisicoes_)
    s += "gravex_http_requests_total{operation=\"" + rotulo(chave.first) + "\",status=\"" +
         std::to_string(chave.second) + "\"} " + std::to_string(n) + '\n';

  cabecalho(s, "gravex_soap_faults_total", "counter", "SOAP faults answered, by the kind of their faultcode.");
  porRotulo(s, "gravex_soap_faults_total", "kind", {"Client", "Server", "VersionMismatch"}, falhas_);

  // The reading families, each series labelled by port (a port shows from
  // its first reading).
  cabecalho(s, "gravex_readings_total", "counter", "Readings of a scale, by port and outcome.");
  for (const auto& [chave, n] : leituras_)
    s += "gravex_readings_total{port=\"" + rotulo(chave.first) + "\",outcome=\"" + chave.second + "\"} " +
         std::to_string(n) + '\n';

  cabecalho(s, "gravex_port_open_failures_total", "counter", "Readings whose serial port did not open, by port and reason.");
  for (const auto& [chave, n] : motivos_)
    s += "gravex_port_open_failures_total{port=\"" + rotulo(chave.first) + "\",reason=\"" + chave.second + "\"} " +
         std::to_string(n) + '\n';

  cabecalho(s, "gravex_reading_duration_seconds", "histogram", "Time taken by one reading of a scale, by port.");
  for (const auto& [porta, d] : duracoes_) {
    const std::string p = "port=\"" + rotulo(porta) + "\"";
    for (size_t i = 0; i < kLimites.size(); ++i)
      s += "gravex_reading_duration_seconds_bucket{" + p + ",le=\"" + numero(kLimites[i]) + "\"} " +
           std::to_string(d.baldes[i]) + '\n';
    s += "gravex_reading_duration_seconds_bucket{" + p + ",le=\"+Inf\"} " + std::to_string(d.contagem) + '\n';
    s += "gravex_reading_duration_seconds_sum{" + p + "} " + numero(d.soma) + '\n';
    s += "gravex_reading_duration_seconds_count{" + p + "} " + std::to_string(d.contagem) + '\n';
  }

  cabecalho(s, "gravex_open_connections", "gauge", "HTTP connections open now.");
  s += "gravex_open_connections " + std::to_string(conexoes) + '\n';

  cabecalho(s, "gravex_refused_connections_total", "counter", "Connections refused at once by a cap, by cap.");
  porRotulo(s, "gravex_refused_connections_total", "limit", {"connections", "connections_per_client"}, recusadas_);

  cabecalho(s, "gravex_published_readings_total", "counter", "Readings handed to the MQTT broker, by whether it took them.");
  s += "gravex_published_readings_total{accepted=\"true\"} " + std::to_string(publicadas_) + '\n';
  s += "gravex_published_readings_total{accepted=\"false\"} " + std::to_string(naoPublicadas_) + '\n';

  cabecalho(s, "gravex_password_checks_total", "counter",
            "Passwords checked against their hash (guessing shows here; answers refused before a hash do not count).");
  s += "gravex_password_checks_total " + std::to_string(hashes) + '\n';

  cabecalho(s, "gravex_configuration_word", "gauge", "The configuration word: port x 16 + model x 2 + mode.");
  s += "gravex_configuration_word " + std::to_string(configuracao) + '\n';

  cabecalho(s, "gravex_build_info", "gauge", "The running build; always 1.");
  s += "gravex_build_info{version=\"" + rotulo(versao) + "\"} 1\n";
  return s;
}

}  // namespace server
