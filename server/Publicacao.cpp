#include "server/Publicacao.h"

#include <fcntl.h>
#include <mosquitto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/Arquivos.h"
#include "platform/Erros.h"
#include "platform/Texto8Bits.h"
#include "platform/Traducao.h"
#include "platform/Texto.h"
#include "server/Enderecos.h"
#include "server/MetricasDoServico.h"
#include "server/LogDeAcesso.h"
#include "service/Leitura.h"

namespace server {

std::optional<DestinoMqtt> leDestinoMqtt(std::string_view url) {
  DestinoMqtt d;
  if (url.rfind("mqtt://", 0) == 0) {
    url.remove_prefix(7);
    d.porta = 1883;
  } else if (url.rfind("mqtts://", 0) == 0) {
    url.remove_prefix(8);
    d.tls = true;
    d.porta = 8883;
  } else {
    return std::nullopt;
  }
  const auto barra = url.find('/');
  if (barra == std::string_view::npos) return std::nullopt;
  std::string_view autoridade = url.substr(0, barra);
  d.topico = std::string(url.substr(barra + 1));
  // A topic to publish on names one place: no wildcards, nothing empty.
  if (d.topico.empty() || d.topico.find_first_of("+#") != std::string::npos) return std::nullopt;
  // IPv6 addresses in brackets, as in any URL.
  std::string_view porta;
  bool temPorta = false;
  if (!autoridade.empty() && autoridade.front() == '[') {
    const auto fim = autoridade.find(']');
    if (fim == std::string_view::npos) return std::nullopt;
    d.host = std::string(autoridade.substr(1, fim - 1));
    const auto resto = autoridade.substr(fim + 1);
    if (!resto.empty() && resto.front() != ':') return std::nullopt;
    temPorta = !resto.empty();
    if (temPorta) porta = resto.substr(1);
  } else {
    const auto doisPontos = autoridade.find(':');
    d.host = std::string(autoridade.substr(0, doisPontos));
    temPorta = doisPontos != std::string_view::npos;
    if (temPorta) porta = autoridade.substr(doisPontos + 1);
  }
  if (d.host.empty()) return std::nullopt;
  if (temPorta) {
    const auto valor = platform::inteiro(porta, 1, 65535);
    if (!valor) return std::nullopt;
    d.porta = static_cast<int>(*valor);
  }
  return d;
}

std::string subtopicoDaBalanca(const std::string& porta, const std::string& nome, bool porNome) {
  if (!porNome || nome.empty()) return porta;
  std::string topico = nome;
  for (char& c : topico)
    if (c == '/' || c == '+' || c == '#' || c == ' ' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  const bool comoPorta = topico.size() > 3 && topico.rfind("COM", 0) == 0 &&
                         topico.find_first_not_of("0123456789", 3) == std::string::npos;
  return topico == "status" || comoPorta ? porta : topico;
}

CredenciaisBroker leCredenciais(const std::filesystem::path& arquivo) {
  const std::string nome = arquivo.string();
  platform::Descritor fd = platform::abre(nome.c_str(), O_RDONLY | O_CLOEXEC);
  if (!fd) throw platform::Falha(platform::formata(_("Cannot read %s: %s"), nome, std::strerror(errno)));
  struct stat dados {};
  // Checked on the open file, so the file read is the file checked.
  if (fstat(fd.fd(), &dados) != 0)
    throw platform::Falha(platform::formata(_("Cannot read %s: %s"), nome, std::strerror(errno)));
  if (dados.st_mode & (S_IRWXG | S_IRWXO))
    throw platform::Falha(platform::formata(_("%1$s holds a password and others may read it: chmod 600 %1$s"), nome));
  std::string texto;
  if (const int erro = platform::leTudo(fd.fd(), texto, 4096); erro != 0)
    throw platform::Falha(platform::formata(_("Cannot read %s: %s"), nome, std::strerror(erro)));
  texto = texto.substr(0, texto.find('\n'));
  if (!texto.empty() && texto.back() == '\r') texto.pop_back();
  const auto doisPontos = texto.find(':');
  if (doisPontos == std::string::npos || doisPontos == 0)
    throw platform::Falha(platform::formata(_("%s must hold a line user:password"), nome));
  return {texto.substr(0, doisPontos), texto.substr(doisPontos + 1)};
}

namespace {

// One line of the service's log, written at once so that it never mixes
// with the access log's lines, and never held by a log nobody reads.
void anotaNoLog(const std::string& texto) {
  escreveSemPrender(STDERR_FILENO, "gravex-service: MQTT: " + texto + "\n");
}

}  // namespace

// Shared by the scale's thread, which hands the readings over, and
// libmosquitto's thread; the callbacks find it through the client's user
// pointer.
struct Publicador::Ligacao {
  Ligacao(AjustesPublicacao a, Metricas& m, Leituras& l)
      : ajustes(std::move(a)), metricas(m), leituras(l), status(ajustes.destino.topico + "/status") {}

  AjustesPublicacao ajustes;
  Metricas& metricas;
  Leituras& leituras;
  uint64_t inscricao = 0;
  const std::string status;
  mosquitto* cliente = nullptr;
  std::string corretor() const {
    const auto& h = ajustes.destino.host;
    return platform::hospedeiroComPorta(h, static_cast<uint16_t>(ajustes.destino.porta));
  }
  std::atomic<bool> conectado{false};

  // The farewell's delivery, awaited (briefly) before leaving.
  std::mutex guarda;
  std::condition_variable entregue;
  int despedida = -1;
  bool despedidaEntregue = false;

  void publica(const LeituraTomada& leitura) { publica(ajustes.destino.topico, service::textoDaLeitura(formaComum(leitura))); }

  void publica(const std::string& topico, const std::string& m) {
    // Away from the broker nothing is queued: the next reading after the
    // return replaces the retained one, and memory stays flat however long
    // the broker is away.
    bool aceita = false;
    if (conectado)
      aceita = mosquitto_publish(cliente, nullptr, topico.c_str(), static_cast<int>(m.size()), m.data(), 1, true) ==
               MOSQ_ERR_SUCCESS;
    contaPublicacao(metricas, aceita);
  }
};

Publicador::Publicador(AjustesPublicacao ajustes, Metricas& metricas, Leituras& leituras)
    : ligacao_(std::make_shared<Ligacao>(std::move(ajustes), metricas, leituras)) {
  mosquitto_lib_init();
  Ligacao& e = *ligacao_;
  e.cliente = mosquitto_new(nullptr, true, &e);
  if (!e.cliente) throw platform::Falha(_("Cannot create the MQTT client"));
  const auto falha = [&](const std::string& o, int rc) {
    mosquitto_destroy(e.cliente);
    mosquitto_lib_cleanup();
    return platform::Falha("MQTT: " + o + ": " + mosquitto_strerror(rc));
  };
  int rc = mosquitto_int_option(e.cliente, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  if (rc == MOSQ_ERR_SUCCESS && e.ajustes.credenciais)
    rc = mosquitto_username_pw_set(e.cliente, e.ajustes.credenciais->usuario.c_str(),
                                   e.ajustes.credenciais->senha.c_str());
  if (rc != MOSQ_ERR_SUCCESS) throw falha(_("credentials"), rc);
  if (e.ajustes.destino.tls) {
    // The broker's certificate is verified, its name included: against the
    // given authority, or the system's store.
    if (!e.ajustes.ca.empty())
      rc = mosquitto_tls_set(e.cliente, e.ajustes.ca.c_str(), nullptr, nullptr, nullptr, nullptr);
    else
      rc = mosquitto_int_option(e.cliente, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_opts_set(e.cliente, 1, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) throw falha("TLS", rc);
  }
  rc = mosquitto_will_set(e.cliente, e.status.c_str(), 7, "offline", 1, true);
  if (rc != MOSQ_ERR_SUCCESS) throw falha(_("last will"), rc);
  // From 1 s up to 30 s between attempts, doubling.
  mosquitto_reconnect_delay_set(e.cliente, 1, 30, true);

  // A service that publishes nothing says why in its log: the broker's
  // refusal, a lost connection, and libmosquitto's own errors, which carry
  // TLS's reasons (certificate verification, say). None of them holds the
  // password.
  mosquitto_connect_callback_set(e.cliente, [](mosquitto* m, void* p, int resultado) {
    auto& e = *static_cast<Ligacao*>(p);
    if (resultado != 0)
      return anotaNoLog(platform::formata(_("the broker %s refused the connection: %s"), e.corretor(),
                                        mosquitto_connack_string(resultado)));
    anotaNoLog(platform::formata(_("connected to %s"), e.corretor()));
    // The broker may have lost everything while away: say so again.
    mosquitto_publish(m, nullptr, e.status.c_str(), 6, "online", 1, true);
    e.conectado = true;
  });
  mosquitto_disconnect_callback_set(e.cliente, [](mosquitto*, void* p, int motivo) {
    auto& e = *static_cast<Ligacao*>(p);
    if (e.conectado.exchange(false) && motivo != 0)
      anotaNoLog(platform::formata(_("connection to %s lost (%s); trying again"), e.corretor(), mosquitto_strerror(motivo)));
  });
  mosquitto_log_callback_set(e.cliente, [](mosquitto*, void* p, int nivel, const char* texto) {
    if (nivel & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) anotaNoLog(static_cast<Ligacao*>(p)->corretor() + ": " + texto);
  });
  mosquitto_publish_callback_set(e.cliente, [](mosquitto*, void* p, int mid) {
    auto& e = *static_cast<Ligacao*>(p);
    std::lock_guard trava(e.guarda);
    if (mid == e.despedida) {
      e.despedidaEntregue = true;
      e.entregue.notify_all();
    }
  });
}

void Publicador::inicia() {
  Ligacao& e = *ligacao_;
  // A broker that is not there yet is tried again by the client's thread.
  mosquitto_connect_async(e.cliente, e.ajustes.destino.host.c_str(), e.ajustes.destino.porta, 10);
  mosquitto_loop_start(e.cliente);
  // The readings of the beat the page's watchers share, at our interval.
  e.inscricao = e.leituras.inscreve(e.ajustes.intervalo, [s = ligacao_](std::shared_ptr<const LeituraTomada> l) {
    s->publica(*l);
  });
}

void Publicador::publicaEm(const std::string& subtopico, const std::string& mensagem) {
  ligacao_->publica(ligacao_->ajustes.destino.topico + "/" + subtopico, mensagem);
}

Publicador::~Publicador() {
  Ligacao& e = *ligacao_;
  // No reading is handed over once this returns (the scale's thread holds
  // the state it may be handing one to).
  if (e.inscricao) e.leituras.cancela(e.inscricao);
  if (e.conectado) {
    std::unique_lock trava(e.guarda);
    if (mosquitto_publish(e.cliente, &e.despedida, e.status.c_str(), 7, "offline", 1, true) == MOSQ_ERR_SUCCESS)
      e.entregue.wait_for(trava, std::chrono::seconds(2), [&] { return e.despedidaEntregue; });
  }
  mosquitto_disconnect(e.cliente);
  mosquitto_loop_stop(e.cliente, false);
  mosquitto_destroy(e.cliente);
  mosquitto_lib_cleanup();
}

}  // namespace server
