// What the service counts for a plant's Prometheus: requests, faults,
// readings and connections, written in Prometheus's text format by hand (no
// client library for C++ is packaged in Debian, and the format is a few lines
// of text).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace server {

// How a reading of the scale ended.
enum class ResultadoLeitura { Peso, Vazio, PortaFechada, Falhou };
std::string_view nomeDo(ResultadoLeitura resultado);

// Why a port did not open, reduced to a few words from the library's reason
// so that a label never carries a device path.
std::string_view classeDoMotivo(std::string_view motivo);

class Metricas {
 public:
  // One answered HTTP request: the SOAP operation or the resource, and the
  // status it got.
  void requisicao(std::string_view operacao, int status);
  // One SOAP fault, by the local part of its faultcode.
  void falhaSoap(std::string_view codigo);
  // One reading of the scale on `porta` ("COM1"); `motivo` is the
  // library's reason when the port did not open.
  void leitura(std::string_view porta, ResultadoLeitura resultado, std::chrono::duration<double> duracao,
               std::string_view motivo = {});
  // A connection refused by a cap: "connections" or "connections_per_client".
  void recusada(std::string_view limite);
  // Readings published to the broker, and those the broker never took.
  void publicacao(bool aceita);

  // The whole exposition; `conexoes`, `configuracao` and `hashes` (the
  // passwords checked so far) are read when asked.
  std::string texto(size_t conexoes, int32_t configuracao, std::string_view versao, uint64_t hashes = 0) const;

 private:
  // Bucket bounds of the reading-time histogram, in seconds: a scale asked
  // answers in tens of milliseconds, a silent one times out near a second.
  static constexpr std::array<double, 11> kLimites{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

  mutable std::mutex guarda_;
  std::map<std::pair<std::string, int>, uint64_t> requisicoes_;
  std::map<std::string, uint64_t> falhas_;
  // Each reading family by port.
  struct Duracoes {
    std::array<uint64_t, kLimites.size()> baldes{};
    uint64_t contagem = 0;
    double soma = 0;
  };
  std::map<std::pair<std::string, std::string>, uint64_t> leituras_;
  std::map<std::pair<std::string, std::string>, uint64_t> motivos_;
  std::map<std::string, Duracoes> duracoes_;
  std::map<std::string, uint64_t> recusadas_;
  uint64_t publicadas_ = 0, naoPublicadas_ = 0;
};

}  // namespace server
