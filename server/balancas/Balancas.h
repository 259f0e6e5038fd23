// Several scales behind one service: one reading thread per port, each on
// its own beat and its own instance of the scale library, so a slow or
// silent scale never delays another. The latest reading of each is kept for
// whoever asks (Modbus, the page, the broker, the metrics); listeners hear
// every reading as it is taken.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gravexlib/Mapeamento.h"
#include "scale/GravexExtensoes.h"
#include "server/modbus/FonteDeLeituras.h"

namespace server::balancas {

// One reading of one scale as it ended.
struct LeituraDeBalanca {
  int porta = 0;              // N of COMN
  uint64_t seq = 0;           // per scale, from 1
  int32_t modelo = 0, modo = 0;
  bool conectada = false;     // the port opened
  std::string peso;           // the weight text as the library gave it; empty: none
  // Why the reading failed (the port did not open, the library raised):
  // what a SOAP fault says. Empty when it ended, with or without a weight.
  std::string erro;
  std::string motivo;         // why a reading that ended gave no weight, when the library says
  // The reading as its protocol told it, when the library gives typed
  // readings (GravexLeitura) and the reading took place.
  std::optional<GravexLeituraTipada> tipada;
  std::chrono::system_clock::time_point quando;
  std::chrono::steady_clock::time_point instante;  // when it ended
  std::chrono::steady_clock::duration duracao{};
};

// "COM1,COM3" or "all" (every port the mapping file names that is not
// simulated, plus `configurada`), as port numbers, ascending and once each. Throws
// std::invalid_argument naming what is not a port.
std::vector<int> portasPedidas(std::string_view lista, const gravexlib::Mapeamento& mapa, int configurada);

// The first signed decimal number of a weight text ("12,5 kg", "-0.250")
// as an integer and its decimals; nothing when there is none or it does not
// fit in 32 bits.
struct Numero {
  int32_t valor = 0;
  uint16_t decimais = 0;
  bool operator==(const Numero&) const = default;
};
std::optional<Numero> numeroDoPeso(std::string_view texto);

// What a reading says to a PLC and to the gauges: the weight when there is
// one, the Modbus state bits, and the state's name ("ok", "unstable",
// "negative", "overload", "underload", "no-answer", "garbled",
// "disconnected"). From the typed reading when there is one, else from the
// weight text (a library without typed readings: a number is "ok").
struct Situacao {
  std::optional<Numero> peso;
  uint16_t bits = 0;  // modbus::BitDeEstado
  std::string_view estado;
  bool operator==(const Situacao&) const = default;
};
Situacao situacaoDe(const LeituraDeBalanca& leitura);

class Balancas : public modbus::FonteDeLeituras {
 public:
  struct Ajustes {
    std::vector<int> portas;
    // The scale library, bound once per scale (see instanciaPropria).
    std::filesystem::path biblioteca;
    std::filesystem::path diretorioPrograma;
    // Model and mode of every reading, read afresh each time (the
    // configuration word's).
    std::function<std::pair<int32_t, int32_t>()> modeloEModo;
    std::chrono::milliseconds intervalo{500};
  };
  using Ouvinte = std::function<void(const LeituraDeBalanca&)>;

  // Binds the library for each scale and starts their threads. Throws
  // platform::Falha when the library cannot be bound.
  explicit Balancas(Ajustes ajustes);
  ~Balancas() override;
  Balancas(const Balancas&) = delete;
  Balancas& operator=(const Balancas&) = delete;

  const std::vector<int>& portas() const { return ajustes_.portas; }
  std::optional<LeituraDeBalanca> ultimaDe(int porta) const;
  // The next reading of `porta` begun after this call, read at once rather
  // than at the next beat (a SOAP Gravex of a port the scales read); false
  // when the port is not one of them. `entrega` runs on the scale's thread
  // and must only hand the reading on.
  bool pedeProxima(int porta, Ouvinte entrega);
  // `ouvinte` runs on the scale's thread: it must only hand the reading on.
  uint64_t inscreve(Ouvinte ouvinte);
  void cancela(uint64_t chave);

  // The per-scale gauges in Prometheus's text format:
  // gravex_scale_connected, gravex_scale_last_reading_age_seconds,
  // gravex_scale_weight and gravex_scale_state, labelled by port.
  std::string metricas() const;

  std::optional<modbus::LeituraModbus> ultima(int porta) const override;
  bool temComando(int porta, modbus::Comando comando) const override;
  void executa(int porta, modbus::Comando comando, std::function<void(bool)> feito) override;

 private:
  struct Balanca;
  void le(Balanca& balanca);
  void anuncia(const LeituraDeBalanca& leitura);

  Ajustes ajustes_;
  const std::chrono::steady_clock::time_point inicio_ = std::chrono::steady_clock::now();
  std::map<int, std::unique_ptr<Balanca>> balancas_;
  mutable std::mutex guarda_;
  std::condition_variable acorda_;
  bool parar_ = false;
  void comandaPendentes(Balanca& balanca, const std::string& nome, int32_t modelo, int32_t modo);
  std::mutex guardaOuvintes_;  // held while a reading is announced
  std::map<uint64_t, Ouvinte> ouvintes_;
  uint64_t proximaChave_ = 1;
};

}  // namespace server::balancas
