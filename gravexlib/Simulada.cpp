#include "gravexlib/Simulada.h"

#include <cmath>
#include <cstdio>
#include <cstdint>

namespace gravexlib {

namespace {

// A new load goes on the platter at the start of every period; it settles
// within a few seconds. The state comes from the clock alone, because the
// tester loads the library anew for every reading.
constexpr double kPeriodoSegundos = 30.0;
constexpr double kAcomodacaoSegundos = 0.7;

uint32_t mistura(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return static_cast<uint32_t>(x);
}

class PortaSimulada : public Porta {
 public:
  explicit PortaSimulada(int indice) : indice_(indice) {}
  std::string le(const Ajustes& ajustes) override {
    ultima_ = leituraSimulada(indice_, ajustes.modelo, std::chrono::system_clock::now());
    return protocolos::textoDoPeso(ultima_);
  }
  const protocolos::Leitura* ultimaLeitura() const override { return &ultima_; }

 private:
  int indice_;
  protocolos::Leitura ultima_;
};

}  // namespace

std::optional<int> indiceSimulado(const std::string& nome) {
  if (nome.size() != 4 || nome.compare(0, 3, "COM") != 0 || nome[3] < '1' || nome[3] > '8')
    return std::nullopt;
  return nome[3] - '1';
}

std::unique_ptr<Porta> abrePortaSimulada(int indice) {
  return std::make_unique<PortaSimulada>(indice);
}

protocolos::Leitura leituraSimulada(int porta, int modelo, std::chrono::system_clock::time_point agora) {
  const double segundos = std::chrono::duration<double>(agora.time_since_epoch()).count();
  const auto periodo = static_cast<uint64_t>(segundos / kPeriodoSegundos);
  const double decorrido = segundos - static_cast<double>(periodo) * kPeriodoSegundos;

  // The load of this period: 0.5 kg to 30 kg in steps of 5 g.
  const uint32_t semente = mistura(periodo * 8 + static_cast<uint64_t>(porta & 7));
  const double carga = 0.5 + (semente % 5900) * 0.005;
  // Settling: an overshoot that dies away, then a jitter of a few grams.
  const double acomodacao = std::exp(-decorrido / kAcomodacaoSegundos) *
                            std::cos(decorrido * 4.0) * carga * 0.08;
  const auto instante = static_cast<uint64_t>(segundos * 4.0);
  const double tremor = (static_cast<int>(mistura(instante ^ semente) % 5) - 2) * 0.001;
  // In grams, so that the number typed is the one the text shows.
  const auto gramas = static_cast<int64_t>(std::llround(std::max(0.0, carga + acomodacao + tremor) * 1000));
  const double liquido = static_cast<double>(gramas) / 1000;
  const bool estavel = decorrido > 3 * kAcomodacaoSegundos;

  char texto[96];
  if (modelo >= 3 && modelo <= 6) {
    std::snprintf(texto, sizeof texto, "%s,GS,%+010.3fkg  TARA %09.3fkg  LIQ %+010.3fkg",
                  estavel ? "ST" : "US", liquido, 0.0, liquido);
  } else {
    std::snprintf(texto, sizeof texto, "%8.3f kg", liquido);
  }
  // Always a valid weight: while it settles the scale still shows it, and
  // `estavel` tells that it moves.
  protocolos::Leitura l;
  l.estado = protocolos::Estado::Ok;
  l.peso = protocolos::Decimal{gramas, 3};
  l.unidade = "kg";
  l.estavel = estavel;
  l.bruto = texto;
  l.textoComoVeio = texto;
  return l;
}

std::string pesoSimulado(int porta, int modelo, std::chrono::system_clock::time_point agora) {
  return protocolos::textoDoPeso(leituraSimulada(porta, modelo, agora));
}

}  // namespace gravexlib
