// Readings to the plant's MQTT broker: at a steady interval a reading of the
// service's beat (Leituras, shared with the page's watchers) is published as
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

#include "server/Leituras.h"
#include "server/Metricas.h"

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

// The topic under TOPIC of one scale's readings: its port, or with
// `porNome` its name with blanks, controls and MQTT's '/', '+' and '#' as
// '_'. A scale without a name keeps its port, and so does one whose name
// would take another's place (status, or a port's COMn).
std::string subtopicoDaBalanca(const std::string& porta, const std::string& nome, bool porNome);

struct CredenciaisBroker {
  std::string usuario, senha;
};
// "user:password" on one line. Throws platform::Falha when the file cannot
// be read, when its group or others may read it, or when it holds no colon.
CredenciaisBroker leCredenciais(const std::filesystem::path& arquivo);

struct AjustesPublicacao {
  DestinoMqtt destino;
  std::chrono::milliseconds intervalo{1000};
  std::optional<CredenciaisBroker> credenciais;
  std::filesystem::path ca;  // empty: the system's trusted authorities
};

class Publicador {
 public:
  // Publishes the readings of `leituras`' beat, each in the shape every
  // program shares (service/Leitura.h), counted in `metricas`. Throws
  // platform::Falha when the client cannot be set up (TLS files, say).
  Publicador(AjustesPublicacao ajustes, Metricas& metricas, Leituras& leituras);
  // Says "offline" on the status topic and leaves the broker. After the
  // readings stopped (Leituras::para), so none is being handed over.
  ~Publicador();
  Publicador(const Publicador&) = delete;
  Publicador& operator=(const Publicador&) = delete;

  // Connects (and keeps reconnecting) in the background and starts reading.
  void inicia();
  // One reading taken elsewhere (one of several scales), retained on
  // TOPIC/`subtopico` as the readings on TOPIC are; from any thread.
  void publicaEm(const std::string& subtopico, const std::string& mensagem);

  struct Ligacao;

 private:
  std::shared_ptr<Ligacao> ligacao_;
};

}  // namespace server
