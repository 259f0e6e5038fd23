// A registry of metric families for a plant's Prometheus, written in its
// text format by hand (no client library for C++ is packaged in Debian, and
// the format is a few lines of text). A family is declared once, where what
// it counts is known (the service's: MetricasDoServico.h), with its name,
// type, help and labels; counters and histograms are fed here as things
// happen, gauges are given at the moment of each scrape. Nothing here knows
// HTTP, SOAP or scales.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server {

enum class TipoDeFamilia { Contador, Medidor, Histograma };

struct Familia {
  Familia(std::string_view nome, TipoDeFamilia tipo, std::string_view ajuda, std::vector<std::string_view> rotulos = {},
          std::vector<std::string_view> valores = {}, std::vector<double> limites = {})
      : nome(nome), tipo(tipo), ajuda(ajuda), rotulos(std::move(rotulos)), valores(std::move(valores)),
        limites(std::move(limites)) {}

  std::string_view nome;
  TipoDeFamilia tipo;
  std::string_view ajuda;
  // The names of its labels, in the order their values are given.
  std::vector<std::string_view> rotulos;
  // The values the last label takes (the names of an enum), each shown
  // from the series' first count on, at zero too, so that rates and alerts
  // have a series from the start; a value not among them is not counted.
  // Empty: the values counted, as they come.
  std::vector<std::string_view> valores;
  // A histogram's bucket bounds, ascending.
  std::vector<double> limites;
};

// One sample of the moment: a gauge, or a count kept elsewhere.
struct Amostra {
  const Familia* familia;
  std::vector<std::string> valores;  // of its labels, in order
  double valor = 0;
};

class Metricas {
 public:
  // Families are written in the order they are first registered or fed.
  Metricas() = default;
  // `familias` written first, in this order, from the start.
  explicit Metricas(const std::vector<const Familia*>& familias);

  void registra(const Familia& familia);
  // Adds `n` to a counter's series named by its label values (0: the
  // series shows at zero).
  void soma(const Familia& familia, std::initializer_list<std::string_view> valores, uint64_t n = 1);
  // One observation of a histogram.
  void observa(const Familia& familia, std::initializer_list<std::string_view> valores, double valor);

  // The whole exposition: every family, with the samples of the moment
  // `agora`.
  std::string texto(const std::vector<Amostra>& agora = {}) const;

 private:
  struct Serie {
    std::vector<uint64_t> contagens;  // by value of the last label, or the buckets
    uint64_t contagem = 0;            // a histogram's observations
    double soma = 0;
  };
  struct Registrada {
    const Familia* familia;
    std::map<std::vector<std::string>, Serie> series;
  };
  // Under guarda_.
  Registrada& registrada(const Familia& familia);
  Serie& serie(Registrada& r, std::vector<std::string> chave);

  mutable std::mutex guarda_;
  std::vector<Registrada> familias_;
};

}  // namespace server
