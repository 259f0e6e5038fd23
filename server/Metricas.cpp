/*
 * Keeps counters and histograms per family and label values under one mutex, and writes them in
 * Prometheus' text exposition format together with gauges passed in at call time. Each family is
 * found by its address in familias_, and each series by the vector of its label values in a
 * std::map, so series print in key order. A closed family (one whose last label has a fixed value
 * set) keeps one count per value in a single series keyed by the other labels. A histogram keeps
 * one count per bound plus a total and a sum.
 */
#include "server/Metricas.h"

#include <algorithm>
#include <charconv>

namespace server {

namespace {

// A label value as the text format wants it: backslash, quote and line
// feed escaped.
std::string rotulo(std::string_view valor) {
  // Example: the value a"b comes out as a\"b; every other byte passes through unchanged.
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
  // 32 bytes is more than the shortest form of any double needs, so ptr marks the end of the
  // written text.
  char texto[32];
  const auto fim = std::to_chars(texto, texto + sizeof texto, valor).ptr;
  return std::string(texto, fim);
}

// `{k="v",...}` of the family's labels, the last one's value `ultimo` when
// given (a value of Familia::valores, a bucket's `le`); empty without
// labels.
std::string rotulos(const std::vector<std::string_view>& nomes, const std::vector<std::string>& valores,
                    std::string_view nomeDoUltimo = {}, std::string_view ultimo = {}) {
  std::string s;
  // Stops at the shorter of the two lists, so a key with fewer values than names leaves the later
  // names out. A closed family's key lacks its last label, which nomeDoUltimo then supplies.
  // Example: names {port, state}, key {COM1}, last state=x gives {port="COM1",state="x"}.
  for (size_t i = 0; i < valores.size() && i < nomes.size(); ++i) {
    s += s.empty() ? "{" : ",";
    s += std::string(nomes[i]) + "=\"" + rotulo(valores[i]) + "\"";
  }
  if (!nomeDoUltimo.empty()) {
    s += s.empty() ? "{" : ",";
    s += std::string(nomeDoUltimo) + "=\"" + rotulo(ultimo) + "\"";
  }
  // With no labels at all the result is empty, so the sample reads just name and value.
  return s.empty() ? s : s + "}";
}

std::string_view nomeDo(TipoDeFamilia tipo) {
  switch (tipo) {
    case TipoDeFamilia::Contador: return "counter";
    case TipoDeFamilia::Medidor: return "gauge";
    case TipoDeFamilia::Histograma: return "histogram";
  }
  // Reached only for a value outside the three enumerators.
  return "untyped";
}

void amostra(std::string& s, std::string_view nome, std::string_view rotulos, std::string_view valor) {
  s += nome;
  s += rotulos;
  s += ' ';
  s += valor;
  s += '\n';
}

// Whether the family's last label takes a closed set of values.
bool fechada(const Familia& f) { return !f.valores.empty() && !f.rotulos.empty(); }

}  // namespace

Metricas::Metricas(const std::vector<const Familia*>& familias) {
  for (const auto* f : familias) registra(*f);
}

Metricas::Registrada& Metricas::registrada(const Familia& familia) {
  // Families are matched by address, not by name: two Familia objects with the same name become
  // two entries.
  for (auto& r : familias_)
    if (r.familia == &familia) return r;
  auto& r = familias_.emplace_back(Registrada{&familia, {}});
  // One label, of known values: the one series shows from the start.
  if (fechada(familia) && familia.rotulos.size() == 1) serie(r, {});
  return r;
}

Metricas::Serie& Metricas::serie(Registrada& r, std::vector<std::string> chave) {
  const Familia& f = *r.familia;
  // An existing series is left as it is. A new one gets its counts sized once: one per bucket
  // bound for a histogram, one per closed value, else a single counter.
  auto [it, nova] = r.series.try_emplace(std::move(chave));
  if (nova)
    it->second.contagens.assign(
        f.tipo == TipoDeFamilia::Histograma ? f.limites.size() : fechada(f) ? f.valores.size() : 1, 0);
  return it->second;
}

void Metricas::registra(const Familia& familia) {
  std::lock_guard trava(guarda_);
  registrada(familia);
}

void Metricas::soma(const Familia& familia, std::initializer_list<std::string_view> valores, uint64_t n) {
  std::lock_guard trava(guarda_);
  auto& r = registrada(familia);
  // For an open family every given value is part of the key, so each new combination starts its
  // own series.
  if (!fechada(familia)) {
    serie(r, {valores.begin(), valores.end()}).contagens[0] += n;
    return;
  }
  // The series of the other labels; the last one picks the count.
  if (valores.size() == 0) return;
  // The key drops the last value. A last value not in Familia::valores still creates the series at
  // zero but adds nothing.
  auto& s = serie(r, {valores.begin(), valores.end() - 1});
  const auto& fechados = familia.valores;
  const auto i = std::find(fechados.begin(), fechados.end(), *(valores.end() - 1));
  if (i != fechados.end()) s.contagens[static_cast<size_t>(i - fechados.begin())] += n;
}

void Metricas::observa(const Familia& familia, std::initializer_list<std::string_view> valores, double valor) {
  std::lock_guard trava(guarda_);
  auto& s = serie(registrada(familia), {valores.begin(), valores.end()});
  // Buckets are cumulative, because each bound at or above the value counts it. Example: with
  // bounds 0.005, 0.01 and 0.025, an observation of 0.007 adds to 0.01 and 0.025 only; contagem
  // and soma give the +Inf bucket, _count and _sum.
  for (size_t i = 0; i < familia.limites.size(); ++i)
    if (valor <= familia.limites[i]) ++s.contagens[i];
  ++s.contagem;
  s.soma += valor;
}

std::string Metricas::texto(const std::vector<Amostra>& agora) const {
  std::lock_guard trava(guarda_);
  // The families of the moment that were never registered come last, in
  // the order they come.
  std::vector<const Familia*> ordem;
  // Registration order comes first, which the constructor fixes for the families it is given.
  for (const auto& r : familias_) ordem.push_back(r.familia);
  for (const auto& a : agora)
    if (std::find(ordem.begin(), ordem.end(), a.familia) == ordem.end()) ordem.push_back(a.familia);

  std::string s;
  s.reserve(4096);
  for (const Familia* f : ordem) {
    s += "# HELP ";
    s += f->nome;
    s += ' ';
    s += f->ajuda;
    s += "\n# TYPE ";
    s += f->nome;
    s += ' ';
    s += nomeDo(f->tipo);
    s += '\n';
    const auto r = std::find_if(familias_.begin(), familias_.end(), [f](const Registrada& x) { return x.familia == f; });
    if (r != familias_.end()) {
      // Series print in std::map order, that is lexicographically by their label values.
      for (const auto& [chave, serie] : r->series) {
        if (f->tipo == TipoDeFamilia::Histograma) {
          const std::string balde = std::string(f->nome) + "_bucket";
          for (size_t i = 0; i < f->limites.size(); ++i)
            amostra(s, balde, rotulos(f->rotulos, chave, "le", numero(f->limites[i])), std::to_string(serie.contagens[i]));
          amostra(s, balde, rotulos(f->rotulos, chave, "le", "+Inf"), std::to_string(serie.contagem));
          amostra(s, std::string(f->nome) + "_sum", rotulos(f->rotulos, chave), numero(serie.soma));
          amostra(s, std::string(f->nome) + "_count", rotulos(f->rotulos, chave), std::to_string(serie.contagem));
        } else if (fechada(*f)) {
          for (size_t i = 0; i < f->valores.size(); ++i)
            amostra(s, f->nome, rotulos(f->rotulos, chave, f->rotulos.back(), f->valores[i]),
                    std::to_string(serie.contagens[i]));
        } else {
          amostra(s, f->nome, rotulos(f->rotulos, chave), std::to_string(serie.contagens[0]));
        }
      }
    }
    // Samples of the moment follow the family's stored series, under the same HELP and TYPE
    // header.
    for (const auto& a : agora)
      if (a.familia == f) amostra(s, f->nome, rotulos(f->rotulos, a.valores), numero(a.valor));
  }
  return s;
}

}  // namespace server
