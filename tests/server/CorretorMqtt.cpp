#include "tests/server/CorretorMqtt.h"

#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "tests/support/PortaLivre.h"

namespace tests {

CorretorMqtt::CorretorMqtt(const PastaTemporaria& pasta, const std::optional<TlsDoCorretor>& tls)
    : configuracao_(pasta / "mosquitto.conf"), porta_(portaLivre()) {
  std::string texto = "listener " + std::to_string(porta_) + " 127.0.0.1\npersistence false\n";
  if (!tls) {
    texto += "allow_anonymous true\n";
  } else {
    const auto senhas = pasta / "mosquitto.senhas";
    // -c creates the password file and -b takes the password from the arguments.
    Processo senha(GRAVEX_MOSQUITTO_PASSWD, {"-c", "-b", senhas.string(), tls->usuario, tls->senha});
    if (senha.espera() != 0) throw std::runtime_error("mosquitto_passwd failed: " + senha.erros());
    // Started as root, mosquitto would drop to its own user, which cannot
    // read our folder: keep the user we are.
    const passwd* nos = getpwuid(geteuid());
    texto += "allow_anonymous false\npassword_file " + senhas.string() + "\ncertfile " + tls->certificado.string() +
             "\nkeyfile " + tls->chave.string() + "\nuser " + (nos ? nos->pw_name : "root") + "\n";
  }
  escreveArquivo(configuracao_, texto);
  inicia();
}

CorretorMqtt::~CorretorMqtt() { para(); }

void CorretorMqtt::inicia() {
  processo_ = std::make_unique<Processo>(GRAVEX_MOSQUITTO, std::vector<std::string>{"-c", configuracao_.string()});
  // Polls every 25 ms for up to 200 tries, about five seconds.
  for (int i = 0; i < 200 && !aceitaConexao(porta_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  if (!aceitaConexao(porta_)) throw std::runtime_error("mosquitto did not listen: " + processo_->erros());
}

void CorretorMqtt::para() {
  // processo_ is reset afterwards, so calling para again, or destroying after para, does nothing
  // more.
  if (processo_) processo_->termina(SIGTERM);
  processo_.reset();
}

Assinante::Assinante(int porta, std::string filtro) : filtro_(std::move(filtro)) {
  mosquitto_lib_init();
  cliente_ = mosquitto_new(nullptr, true, this);
  // With a fixed one-second reconnect delay the client comes back after para and inicia, and the
  // connect callback subscribes again.
  mosquitto_reconnect_delay_set(cliente_, 1, 1, false);
  mosquitto_connect_callback_set(cliente_, [](mosquitto* m, void* p, int rc) {
    if (rc == 0) mosquitto_subscribe(m, nullptr, static_cast<Assinante*>(p)->filtro_.c_str(), 1);
  });
  mosquitto_message_callback_set(cliente_, &Assinante::chegou);
  if (mosquitto_connect(cliente_, "127.0.0.1", porta, 10) != MOSQ_ERR_SUCCESS)
    throw std::runtime_error("subscriber could not connect");
  mosquitto_loop_start(cliente_);
}

Assinante::~Assinante() {
  mosquitto_disconnect(cliente_);
  mosquitto_loop_stop(cliente_, false);
  mosquitto_destroy(cliente_);
  mosquitto_lib_cleanup();
}

void Assinante::chegou(mosquitto*, void* p, const mosquitto_message* m) {
  auto& a = *static_cast<Assinante*>(p);
  std::lock_guard trava(a.guarda_);
  // The payload is copied by its length, so zero bytes in it are kept.
  a.mensagens_.push_back({m->topic, std::string(static_cast<const char*>(m->payload), m->payloadlen), m->retain});
  a.mudou_.notify_all();
}

std::vector<MensagemMqtt> Assinante::espera(const std::function<bool(const std::vector<MensagemMqtt>&)>& condicao,
                                            std::chrono::milliseconds prazo) {
  std::unique_lock trava(guarda_);
  // wait_for returns when the condition holds or the deadline passes; either way the current
  // messages are returned for the caller to check.
  mudou_.wait_for(trava, prazo, [&] { return condicao(mensagens_); });
  return mensagens_;
}

std::vector<MensagemMqtt> Assinante::mensagens() {
  std::lock_guard trava(guarda_);
  return mensagens_;
}

size_t quantasEm(const std::vector<MensagemMqtt>& mensagens, const std::string& topico) {
  size_t n = 0;
  // Each match adds the bool as 1.
  for (const auto& m : mensagens) n += m.topico == topico;
  return n;
}

}  // namespace tests
