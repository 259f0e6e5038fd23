// What the service counts for a plant's Prometheus: requests, faults,
// readings, connections and the access log, written in Prometheus's text
// format by hand (no client library for C++ is packaged in Debian, and the
// format is a few lines of text). Each family is declared once, in
// Metricas.cpp, its label values taken from the enums that name them; the
// readings' owner, the routes and the transport feed it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/Http.h"
#include "server/Soap.h"

namespace server {

namespace modbus {
struct ContagemModbus;
}

// How a reading of the scale ended.
enum class ResultadoLeitura { Peso, Vazio, PortaFechada, Falhou };
inline constexpr ResultadoLeitura kResultadosLeitura[] = {ResultadoLeitura::Peso, ResultadoLeitura::Vazio,
                                                          ResultadoLeitura::PortaFechada, ResultadoLeitura::Falhou};
// "weight", "empty", "port_not_opened", "failed": the label, and the
// reading's "outcome" in JSON.
std::string_view nomeDo(ResultadoLeitura resultado);

// Why a port did not open, reduced to a few words from the library's reason
// so that a label never carries a device path.
enum class ClasseDoMotivo { SemDispositivo, SemPermissao, Ocupado, Outro, Desconhecido };
inline constexpr ClasseDoMotivo kClassesDoMotivo[] = {ClasseDoMotivo::SemDispositivo, ClasseDoMotivo::SemPermissao,
                                                      ClasseDoMotivo::Ocupado, ClasseDoMotivo::Outro,
                                                      ClasseDoMotivo::Desconhecido};
ClasseDoMotivo classeDoMotivo(std::string_view motivo);
std::string_view nomeDo(ClasseDoMotivo classe);

std::string_view nomeDo(CapDeConexoes cap);

// One scale of --scales as its gauges show it now.
struct MedidaDaBalanca {
  std::string porta;  // "COM1"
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
};

class Metricas {
 public:
  // One answered HTTP request: the SOAP operation or the resource, and the
  // status it got.
  void requisicao(std::string_view operacao, int status);
  // One SOAP fault answered.
  void falhaSoap(TipoDeFalha tipo);
  // One reading of the scale on `porta` ("COM1"); `motivo` is the
  // library's reason when the port did not open; `estado` the reading's
  // state ("ok", "disconnected"...).
  void leitura(std::string_view porta, ResultadoLeitura resultado, std::chrono::duration<double> duracao,
               std::string_view motivo, std::string_view estado);
  // A connection refused by a cap.
  void recusada(CapDeConexoes cap);
  // Readings published to the broker, and those the broker never took.
  void publicacao(bool aceita);

  // The Modbus server's counters, shown from now on (--modbus).
  void acompanhaModbus(std::shared_ptr<const modbus::ContagemModbus> contagem);

  // The whole exposition.
  std::string texto(const MedidasDoMomento& agora) const;

 private:
  // Bucket bounds of the reading-time histogram, in seconds: a scale asked
  // answers in tens of milliseconds, a silent one times out near a second.
  static constexpr std::array<double, 11> kLimites{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

  mutable std::mutex guarda_;
  std::map<std::pair<std::string, int>, uint64_t> requisicoes_;
  std::array<uint64_t, std::size(kTiposDeFalha)> falhas_{};
  // The reading families by port (a port shows from its first reading).
  struct PorPorta {
    std::array<uint64_t, std::size(kResultadosLeitura)> leituras{};
    std::array<uint64_t, std::size(kClassesDoMotivo)> motivos{};
    std::array<uint64_t, kLimites.size()> baldes{};
    std::map<std::string, uint64_t, std::less<>> estados;
    uint64_t contagem = 0;
    double soma = 0;
  };
  std::map<std::string, PorPorta> porPorta_;
  std::array<uint64_t, std::size(kCapsDeConexoes)> recusadas_{};
  std::array<uint64_t, 2> publicadas_{};  // by whether the broker took them
  std::shared_ptr<const modbus::ContagemModbus> modbus_;
};

}  // namespace server
