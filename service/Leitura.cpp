/*
 * Converts scale readings between Leitura and JSON. preencheTipada fills a Leitura from a typed
 * reading, and to_json writes every field, with null for empty ones. from_json reads through
 * campo, which accepts missing or null keys but rejects wrong types. leLeitura parses text, and
 * textoDaLeitura prints a Leitura.
 */
#include "service/Leitura.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>

#include "platform/Erros.h"
#include "scale/GravexExtensoes.h"
#include "platform/Traducao.h"
#include "platform/Visivel.h"
#include "service/ErrosSoap.h"

namespace service {

namespace {

template <class T>
nlohmann::ordered_json valorOuNulo(const std::optional<T>& campo) {
  return campo ? nlohmann::ordered_json(*campo) : nlohmann::ordered_json();
}

// A key that is missing or null leaves the field empty; one of another
// type is no reading.
template <class T>
void campo(const nlohmann::json& json, const char* chave, std::optional<T>& destino) {
  const auto it = json.find(chave);
  if (it == json.end() || it->is_null()) return;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) throw nlohmann::json::type_error::create(302, chave, nullptr);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) throw nlohmann::json::type_error::create(302, chave, nullptr);
  } else {
    if (!it->is_number()) throw nlohmann::json::type_error::create(302, chave, nullptr);
  }
  destino = it->get<T>();
}

}  // namespace

void preencheTipada(Leitura& l, const GravexLeituraTipada& t) {
  if (const std::string_view nome = scale::nomeDoEstado(t.estado); !nome.empty()) l.estado = std::string(nome);
  const bool mostraPeso = t.estado == GRAVEX_ESTADO_OK || t.estado == GRAVEX_ESTADO_INSTAVEL ||
                          t.estado == GRAVEX_ESTADO_NEGATIVO;
  // The weight is kept only in a state that shows it and with 0 to 9 decimals: valor 12345 with
  // casas 2 gives 123.45.
  if (t.temValor == 1 && mostraPeso && t.casas >= 0 && t.casas <= 9) {
    double escala = 1;
    for (int i = 0; i < t.casas; ++i) escala *= 10;
    l.valor = static_cast<double>(t.valor) / escala;
    l.casas = t.casas;
    // The unit need not end with a zero byte inside its array.
    const size_t n = strnlen(t.unidade, sizeof t.unidade);
    if (n > 0) l.unidade = std::string(t.unidade, n);
  }
  // Any value other than 0 or 1 leaves the field empty.
  if (t.estavel == 0 || t.estavel == 1) l.estavel = t.estavel == 1;
  // A negative length counts as 0 and one past the array is capped at its size; each byte becomes
  // two lowercase hex digits, 0x1F giving "1f".
  const size_t bytes = std::min<size_t>(std::max(t.tamanhoBruto, 0), sizeof t.bruto);
  if (bytes > 0) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < bytes; ++i) {
      hex += kHex[t.bruto[i] >> 4];
      hex += kHex[t.bruto[i] & 15];
    }
    l.bruto = std::move(hex);
  }
}

void to_json(nlohmann::ordered_json& json, const Leitura& l) {
  // ordered_json keeps the keys in the order written here.
  json = nlohmann::ordered_json{
      {"seq", valorOuNulo(l.seq)},         {"weight", valorOuNulo(l.peso)},   {"port", valorOuNulo(l.porta)},
      {"model", valorOuNulo(l.modelo)},    {"mode", valorOuNulo(l.modo)},     {"url", valorOuNulo(l.url)},
      {"time", valorOuNulo(l.instante)},   {"outcome", valorOuNulo(l.desfecho)}, {"error", valorOuNulo(l.erro)},
      {"value", valorOuNulo(l.valor)},     {"decimals", valorOuNulo(l.casas)}, {"unit", valorOuNulo(l.unidade)},
      {"stable", valorOuNulo(l.estavel)},  {"state", valorOuNulo(l.estado)},  {"raw", valorOuNulo(l.bruto)},
  };
  // Absent rather than null: a scale without them reads as it always did.
  if (l.nome) json["name"] = *l.nome;
  if (l.lugar) json["place"] = *l.lugar;
}

void from_json(const nlohmann::json& json, Leitura& l) {
  campo(json, "seq", l.seq);
  campo(json, "weight", l.peso);
  campo(json, "port", l.porta);
  campo(json, "model", l.modelo);
  campo(json, "mode", l.modo);
  campo(json, "url", l.url);
  campo(json, "time", l.instante);
  campo(json, "outcome", l.desfecho);
  campo(json, "error", l.erro);
  campo(json, "value", l.valor);
  campo(json, "decimals", l.casas);
  campo(json, "unit", l.unidade);
  campo(json, "stable", l.estavel);
  campo(json, "state", l.estado);
  campo(json, "raw", l.bruto);
  campo(json, "name", l.nome);
  campo(json, "place", l.lugar);
}

std::string textoDaLeitura(const Leitura& leitura) {
  // A weight or a reason with C1 or bidirectional controls keeps its value,
  // but as \u escapes: the JSON goes to terminals, logs and pages as it is.
  return platform::jsonVisivel(
      nlohmann::ordered_json(leitura).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

Leitura leLeitura(std::string_view texto) {
  // Parsed without exceptions: bad JSON is a discarded value, which is not an object.
  const auto json = nlohmann::json::parse(texto, nullptr, false);
  const auto falha = [&] { return platform::Falha(platform::formata(_("Not a reading of the service: %s"), eco(texto))); };
  if (!json.is_object()) throw falha();
  Leitura leitura;
  try {
    from_json(json, leitura);
  } catch (const nlohmann::json::exception&) {
    throw falha();
  }
  // An object with neither a weight nor an error is not accepted as a reading.
  if (!leitura.peso && !leitura.erro) throw falha();
  return leitura;
}

}  // namespace service
