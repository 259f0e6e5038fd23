/*
 * Turns records and verification reports into JSON objects whose keys keep a fixed order, and
 * turns records into CSV lines. In JSON, audit records and weighings share id, kind, time and
 * previous but show different fields. A CSV line always carries every column, left empty where it
 * is unused.
 */
#include "registros/Json.h"

namespace registros {

namespace {

// Selo, and any value outside the listed cases, is named "seal".
const char* nomeDoDano(Dano d) {
  switch (d) {
    case Dano::Alterado: return "changed";
    case Dano::Apagado: return "deleted";
    case Dano::Inserido: return "inserted";
    case Dano::ForaDeOrdem: return "reordered";
    case Dano::Selo: break;
  }
  return "seal";
}

std::string campoCsv(const std::string& v) {
  if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
  std::string s = "\"";
  for (const char c : v) {
    if (c == '"') s += '"';
    s += c;
  }
  return s + '"';
}

}  // namespace

nlohmann::ordered_json jsonDe(const Registro& r, std::optional<bool> integro) {
  nlohmann::ordered_json j{{"id", r.id}, {"kind", r.tipo}, {"time", r.instante}};
  if (r.tipo == kTipoAuditoria) {
    j["event"] = r.evento;
    j["detail"] = r.detalhe;
    j["user"] = r.usuario;
  } else {
    j["port"] = r.porta;
    // Empty scale, gross and tare become null rather than empty strings.
    j["scale"] = r.balanca.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(r.balanca);
    j["gross"] = r.bruto.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(r.bruto);
    j["tare"] = r.tara.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(r.tara);
    j["net"] = r.liquido;
    j["unit"] = r.unidade;
    j["decimals"] = r.casas;
    j["stable"] = r.estavel ? nlohmann::ordered_json(*r.estavel) : nlohmann::ordered_json();
    j["frames"] = r.quadros;
    j["user"] = r.usuario;
    j["reference"] = r.referencia;
  }
  j["previous"] = r.anterior;
  if (integro) j["valid"] = *integro;
  return j;
}

nlohmann::ordered_json jsonDe(const Relatorio& r) {
  auto achados = nlohmann::ordered_json::array();
  for (const auto& a : r.achados) {
    nlohmann::ordered_json j{{"kind", nomeDoDano(a.dano)}, {"id", a.id}};
    // "to" appears only for a run of deleted records longer than one, for example ids 4 to 9.
    if (a.ate > a.id) j["to"] = a.ate;
    j["text"] = a.texto;
    achados.push_back(std::move(j));
  }
  return {{"valid", r.integro()}, {"records", r.lidos},     {"first", r.primeiro}, {"last", r.ultimo},
          {"wrong_key", r.chaveErrada}, {"findings", std::move(achados)}};
}

std::string cabecalhoCsv() {
  return "id,kind,time,port,scale,gross,tare,net,unit,decimals,stable,frames,user,reference,event,detail,valid\r\n";
}

std::string linhaCsv(const Registro& r, bool integro) {
  // stable is "" when the scale did not tell, else 1 or 0, the same as in the canonical bytes.
  const std::string estavel = !r.estavel ? "" : *r.estavel ? "1" : "0";
  std::string s;
  // The order must match the columns of cabecalhoCsv; previous is not exported to CSV.
  for (const std::string& v : {std::to_string(r.id), r.tipo, r.instante, r.porta, r.balanca, r.bruto, r.tara,
                               r.liquido, r.unidade, std::to_string(r.casas), estavel, r.quadros, r.usuario,
                               r.referencia, r.evento, r.detalhe})
    s += campoCsv(v) + ",";
  return s + (integro ? "1" : "0") + "\r\n";
}

}  // namespace registros
