// Readings to the plant's MQTT broker: at a steady interval the scale is
// read through the service's reading queue and the outcome published as
// JSON, the last one retained, beside a status topic whose last will says
// "offline". libmosquitto runs the connection on its own thread, so a broker
// that is slow or away never holds a reading or a request.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/Servico.h"

namespace boost::asio {
class io_context;
}

namespace server {

// mqtt://HOST:PORT/TOPIC or mqtts://...; the port defaults to 1883 or 8883.
struct DestinoMqtt {
  bool tls = false;
  std::string host;
  int porta = 0;
  std::string topico;
};
// Nothing when the text is no such URL (the topic may hold no wildcard).
std::optional<DestinoMqtt> leDestinoMqtt(std::string_view url);

struct CredenciaisBroker {
  std::string usuario, senha;
};
// "user:password" on one line. Throws platform::Falha when the file cannot
// be read, when its group or others may read it, or when it holds no colon.
CredenciaisBroker leCredenciais(const std::filesystem::path& arquivo);

// One reading as its message: weight, port, model, mode, UTC time, outcome
// (and the failure's text when it failed); `sequencia` lets a subscriber see
// gaps.
std::string mensagemDaLeitura(const Leitura& leitura, uint64_t sequencia);

struct AjustesPublicacao {
  DestinoMqtt destino;
  std::chrono::milliseconds intervalo{1000};
  std::optional<CredenciaisBroker> credenciais;
  std::filesystem::path ca;  // empty: the system's trusted authorities
};

class Publicador {
 public:
  // Readings are queued on `fila`, the service's reading queue. Throws
  // platform::Falha when the client cannot be set up (TLS files, say).
  Publicador(AjustesPublicacao ajustes, ServicoBalanca& servico, boost::asio::io_context& fila);
  // Says "offline" on the status topic and leaves the broker.
  ~Publicador();
  Publicador(const Publicador&) = delete;
  Publicador& operator=(const Publicador&) = delete;

  // Connects (and keeps reconnecting) in the background and starts reading.
  void inicia();
  // One reading taken elsewhere (one of several scales), retained on
  // TOPIC/`subtopico` as the readings on TOPIC are; from any thread.
  void publicaEm(const std::string& subtopico, const std::string& mensagem);

  struct Estado;

 private:
  std::shared_ptr<Estado> estado_;
};

}  // namespace server
