/*
 * Writes a verification run (Ensaio) as indented JSON and reads it back field by field. Every
 * decimal travels as a string through protocolos::textoDoDecimal and decimalDoTexto, so no binary
 * number ever holds a load, limit or error. Reading walks the object from the top, and each helper
 * takes the path reached so far, such as "as_found.points[4]". The first field that is missing or
 * of the wrong type throws EnsaioIlegivel, with that path in front of a translated message.
 * Rounds, readings and the repeatability spread may be null; every other field must be present.
 */
#include "verificacao/ArquivoDoEnsaio.h"

#include <nlohmann/json.hpp>

#include "platform/Traducao.h"

namespace verificacao {

using nlohmann::json;

namespace {

// A decimal goes out as its text, so a limit of 1.5 e with e = 0.005 is written as "0.0075".
json decimalJson(const Decimal& d) { return protocolos::textoDoDecimal(d); }

json medicaoJson(const Medicao& m) {
  // "reading" is always written, as null when there was none, so that medicaoDe can tell an absent
  // reading from a missing field.
  json j = {{"test", nomeDaProva(m.ponto.prova)},
            {"position", m.ponto.posicao},
            {"load", decimalJson(m.ponto.carga)},
            {"reading", m.leitura ? decimalJson(*m.leitura) : json(nullptr)},
            {"error", decimalJson(m.erro)},
            {"limit", decimalJson(m.limite)},
            {"passed", m.aprovada}};
  // "reason" appears only when it is non-empty, and medicaoDe reads it only when it is present.
  if (!m.motivo.empty()) j["reason"] = m.motivo;
  return j;
}

json rodadaJson(const std::optional<Rodada>& r) {
  // A round not taken is written as null; rodadaDe turns null back into nullopt.
  if (!r) return nullptr;
  json pontos = json::array();
  for (const Medicao& m : r->medicoes) pontos.push_back(medicaoJson(m));
  return {{"points", pontos},
          {"passed", r->aprovada},
          {"repeatability_spread",
           r->amplitudeDaRepetibilidade ? decimalJson(*r->amplitudeDaRepetibilidade) : json(nullptr)}};
}

// Joins a path: em("", "site") gives "site", and em("scale", "e") gives "scale.e".
std::string em(const std::string& onde, const char* nome) { return onde.empty() ? nome : onde + "." + nome; }

// Reading: each step names where it is, so that the error says it.
[[noreturn]] void falha(const std::string& onde, const std::string& oque) {
  // With no path the message stands alone: campo on {} for "version" gives: missing "version".
  throw EnsaioIlegivel(onde.empty() ? oque : onde + ": " + oque);
}

const json& campo(const json& objeto, const char* nome, const std::string& onde) {
  const auto it = objeto.find(nome);
  if (it == objeto.end()) falha(onde, platform::formata(_("missing \"%s\""), nome));
  return *it;
}

std::string texto(const json& objeto, const char* nome, const std::string& onde) {
  const json& j = campo(objeto, nome, onde);
  // A wrong type names the field itself, while a missing field names only its parent: a null
  // "site" gives "site: not a text".
  if (!j.is_string()) falha(em(onde, nome), _("not a text"));
  return j.get<std::string>();
}

bool booleano(const json& objeto, const char* nome, const std::string& onde) {
  const json& j = campo(objeto, nome, onde);
  if (!j.is_boolean()) falha(em(onde, nome), _("not true or false"));
  return j.get<bool>();
}

Decimal decimalDe(const json& j, const std::string& onde) {
  // A JSON number is refused even when its value would parse, so "e": 0.005 gives "scale.e: not a
  // decimal".
  if (!j.is_string()) falha(onde, _("not a decimal"));
  const auto d = decimalDoTexto(j.get<std::string>());
  if (!d) falha(onde, _("not a decimal"));
  return *d;
}

Decimal decimal(const json& objeto, const char* nome, const std::string& onde) {
  return decimalDe(campo(objeto, nome, onde), em(onde, nome));
}

const json& objetoEm(const json& objeto, const char* nome, const std::string& onde) {
  const json& j = campo(objeto, nome, onde);
  if (!j.is_object()) falha(em(onde, nome), _("not an object"));
  return j;
}

const json& listaEm(const json& objeto, const char* nome, const std::string& onde) {
  const json& j = campo(objeto, nome, onde);
  if (!j.is_array()) falha(em(onde, nome), _("not a list"));
  return j;
}

Medicao medicaoDe(const json& j, const std::string& onde) {
  if (!j.is_object()) falha(onde, _("not an object"));
  Medicao m;
  const auto prova = provaDoNome(texto(j, "test", onde));
  if (!prova) falha(onde + ".test", _("not a known test"));
  m.ponto.prova = *prova;
  const json& posicao = campo(j, "position", onde);
  // The range is checked on the 64-bit value before get<int> narrows it, so only 0 to 4 reaches
  // posicao; a non-integer such as 1.0 is refused.
  if (!posicao.is_number_integer() || posicao.get<int64_t>() < 0 || posicao.get<int64_t>() > 4)
    falha(onde + ".position", _("not a position from 0 to 4"));
  m.ponto.posicao = posicao.get<int>();
  m.ponto.carga = decimal(j, "load", onde);
  // A null reading leaves m.leitura empty, as semLeitura produced it.
  if (const json& l = campo(j, "reading", onde); !l.is_null()) m.leitura = decimalDe(l, onde + ".reading");
  m.erro = decimal(j, "error", onde);
  m.limite = decimal(j, "limit", onde);
  m.aprovada = booleano(j, "passed", onde);
  if (j.contains("reason")) m.motivo = texto(j, "reason", onde);
  return m;
}

std::optional<Rodada> rodadaDe(const json& objeto, const char* nome) {
  const json& j = campo(objeto, nome, "");
  // The key must exist, but a null value is a round that was not taken.
  if (j.is_null()) return std::nullopt;
  const std::string onde = nome;
  if (!j.is_object()) falha(onde, _("not an object"));
  Rodada r;
  const json& pontos = listaEm(j, "points", onde);
  // The index goes into the path, so a bad 14th point reports "as_found.points[13].position".
  for (std::size_t n = 0; n < pontos.size(); ++n)
    r.medicoes.push_back(medicaoDe(pontos[n], onde + ".points[" + std::to_string(n) + "]"));
  r.aprovada = booleano(j, "passed", onde);
  if (const json& a = campo(j, "repeatability_spread", onde); !a.is_null())
    r.amplitudeDaRepetibilidade = decimalDe(a, onde + ".repeatability_spread");
  return r;
}

}  // namespace

// "passed" at the top level comes from ensaioAprovado(e), and ensaioDoTexto never reads it back.
std::string textoDoEnsaio(const Ensaio& e) {
  const Instrumento& i = e.instrumento;
  json comandos = json::array();
  for (const ChecagemDeComando& c : e.comandos)
    comandos.push_back({{"command", c.comando}, {"accepted", c.aceito}, {"detail", c.detalhe}});
  json quadros = json::array();
  for (const QuadroRegistrado& q : e.quadros) quadros.push_back({{"time", q.hora}, {"bytes", q.bytes}, {"weight", q.peso}});
  const json j = {
      {"version", e.versao},
      {"site", e.estabelecimento},
      {"technician", e.tecnico},
      {"date", e.data},
      {"port", e.porta},
      {"mapping", e.mapeamento},
      {"detection", e.deteccao},
      {"scale",
       {{"name", i.nome},
        {"place", i.local},
        {"make", i.fabricante},
        {"model", i.modelo},
        {"serial", i.numeroDeSerie},
        {"class", nomeDaClasse(i.classe)},
        {"e", decimalJson(i.e)},
        {"max", decimalJson(i.maximo)},
        {"min", decimalJson(i.minimo)},
        {"unit", i.unidade}}},
      {"verification", nomeDaOcasiao(e.ocasiao)},
      {"as_found", rodadaJson(e.comoEncontrada)},
      {"as_left", rodadaJson(e.comoDeixada)},
      {"passed", ensaioAprovado(e)},
      {"tare_and_zero", comandos},
      {"frames", quadros},
  };
  // Invalid UTF-8 typed by a person is replaced, never a throw while saving.
  return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

Ensaio ensaioDoTexto(std::string_view texto_) {
  // With exceptions turned off, bad text gives a discarded value instead of a throw, so both ""
  // and "{" end as "not JSON".
  const json j = json::parse(texto_.begin(), texto_.end(), nullptr, false);
  if (j.is_discarded()) throw EnsaioIlegivel(_("not JSON"));
  if (!j.is_object()) throw EnsaioIlegivel(_("not a verification run: the JSON is not an object"));
  Ensaio e;
  const json& versao = campo(j, "version", "");
  // Only the integer 1 is accepted; a 2, a string "1" or 1.0 is rejected.
  if (!versao.is_number_integer() || versao.get<int64_t>() != 1)
    falha("version", _("not a version this program knows (1)"));
  // Fields are read in a fixed order, so when several are bad, the first one in this order is the
  // one reported.
  e.estabelecimento = texto(j, "site", "");
  e.tecnico = texto(j, "technician", "");
  e.data = texto(j, "date", "");
  e.porta = texto(j, "port", "");
  e.mapeamento = texto(j, "mapping", "");
  e.deteccao = texto(j, "detection", "");
  const json& s = objetoEm(j, "scale", "");
  Instrumento& i = e.instrumento;
  i.nome = texto(s, "name", "scale");
  i.local = texto(s, "place", "scale");
  i.fabricante = texto(s, "make", "scale");
  i.modelo = texto(s, "model", "scale");
  i.numeroDeSerie = texto(s, "serial", "scale");
  const auto classe = classeDoNome(texto(s, "class", "scale"));
  if (!classe) falha("scale.class", _("not I, II, III or IIII"));
  i.classe = *classe;
  i.e = decimal(s, "e", "scale");
  i.maximo = decimal(s, "max", "scale");
  i.minimo = decimal(s, "min", "scale");
  i.unidade = texto(s, "unit", "scale");
  const auto ocasiao = ocasiaoDoNome(texto(j, "verification", ""));
  if (!ocasiao) falha("verification", _("not \"initial\" or \"in-service\""));
  e.ocasiao = *ocasiao;
  e.comoEncontrada = rodadaDe(j, "as_found");
  e.comoDeixada = rodadaDe(j, "as_left");
  // Both lists must be present even when they are empty; a non-list gives "frames: not a list".
  const json& comandos = listaEm(j, "tare_and_zero", "");
  for (std::size_t n = 0; n < comandos.size(); ++n) {
    const std::string onde = "tare_and_zero[" + std::to_string(n) + "]";
    if (!comandos[n].is_object()) falha(onde, _("not an object"));
    e.comandos.push_back({texto(comandos[n], "command", onde), booleano(comandos[n], "accepted", onde),
                          texto(comandos[n], "detail", onde)});
  }
  const json& quadros = listaEm(j, "frames", "");
  for (std::size_t n = 0; n < quadros.size(); ++n) {
    const std::string onde = "frames[" + std::to_string(n) + "]";
    if (!quadros[n].is_object()) falha(onde, _("not an object"));
    e.quadros.push_back({texto(quadros[n], "time", onde), texto(quadros[n], "bytes", onde),
                         texto(quadros[n], "weight", onde)});
  }
  return e;
}

}  // namespace verificacao
