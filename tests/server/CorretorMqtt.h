// A real mosquitto broker on a loopback ephemeral port, and a subscriber on
// libmosquitto that keeps every message it gets.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/PastaTemporaria.h"
#include "tests/support/Processo.h"

struct mosquitto;
struct mosquitto_message;

namespace tests {

// What a broker that lets in only TLS and one user needs: its certificate
// and key (AutoridadeTeste::emite) and the one user's name and password.
struct TlsDoCorretor {
  std::filesystem::path certificado, chave;
  std::string usuario, senha;
};

// mosquitto with persistence off, until destroyed or para(); inicia() brings
// it back on the same port. Anonymous clients in plain MQTT, or with `tls`
// only its user, over TLS.
class CorretorMqtt {
 public:
  explicit CorretorMqtt(const PastaTemporaria& pasta, const std::optional<TlsDoCorretor>& tls = std::nullopt);
  ~CorretorMqtt();
  int porta() const { return porta_; }
  void para();
  void inicia();

 private:
  std::filesystem::path configuracao_;
  int porta_ = 0;
  std::unique_ptr<Processo> processo_;
};

struct MensagemMqtt {
  std::string topico, corpo;
  bool retida = false;
};

// Subscribes to `filtro` (again after every reconnection).
class Assinante {
 public:
  Assinante(int porta, std::string filtro);
  ~Assinante();
  Assinante(const Assinante&) = delete;
  Assinante& operator=(const Assinante&) = delete;

  // Waits up to `prazo` for `condicao` over the messages so far; the
  // messages then.
  std::vector<MensagemMqtt> espera(const std::function<bool(const std::vector<MensagemMqtt>&)>& condicao,
                                   std::chrono::milliseconds prazo);
  std::vector<MensagemMqtt> mensagens();

 private:
  static void chegou(mosquitto*, void*, const mosquitto_message*);
  mosquitto* cliente_ = nullptr;
  std::string filtro_;
  std::mutex guarda_;
  std::condition_variable mudou_;
  std::vector<MensagemMqtt> mensagens_;
};

// How many messages on `topico`.
size_t quantasEm(const std::vector<MensagemMqtt>& mensagens, const std::string& topico);

}  // namespace tests
