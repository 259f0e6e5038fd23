/*
 * Writes a ser2net YAML configuration for one device on a port from portaLivre, runs ser2net as a
 * Processo and polls until that port accepts connections. para and inicia stop and restart it with
 * the same configuration and port, so a test can make the device server vanish and return while
 * clients keep the same endereco, which is built from the mode and port.
 */
#include "tests/support/Ser2net.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace tests {

namespace {

constexpr const char* kSer2net = "/usr/sbin/ser2net";

}  // namespace

// X_OK checks that the file exists and is executable.
bool Ser2net::instalado() { return access(kSer2net, X_OK) == 0; }

Ser2net::Ser2net(const PastaTemporaria& pasta, const std::string& dispositivo, Modo modo, Envio envio)
    : modo_(modo), porta_(portaLivre()) {
  // Naming files by port keeps the configuration and pid files of two instances in one folder
  // apart.
  const std::string nome = "ser2net-" + std::to_string(porta_);
  configuracao_ = (pasta / (nome + ".yaml")).string();
  arquivoPid_ = (pasta / (nome + ".pid")).string();
  // kickolduser: a client that connects again after a drop it has not
  // noticed yet takes the port over, as on a device server.
  escreveArquivo(configuracao_,
                 "connection: &balanca\n"
                 "  accepter: " + std::string(modo == Modo::Rfc2217 ? "telnet(rfc2217),tcp" : "tcp") +
                     ",127.0.0.1," + std::to_string(porta_) + "\n" +
                 "  connector: serialdev," + dispositivo + ",9600n81,local\n"
                 "  options:\n"
                 "    kickolduser: true\n" +
                 (envio == Envio::Imediatos ? "    chardelay: false\n" : ""));
  // The constructor returns only once ser2net listens, or throws.
  inicia();
}

Ser2net::~Ser2net() { para(); }

std::string Ser2net::endereco() const {
  return std::string(modo_ == Modo::Rfc2217 ? "rfc2217" : "tcp") + "://127.0.0.1:" + std::to_string(porta_);
}

void Ser2net::para() {
  if (processo_) processo_->termina(SIGTERM);
  processo_.reset();
}

void Ser2net::inicia() {
  // Stopping first makes inicia a restart when ser2net is running, and never leaves two processes
  // on one port.
  para();
  // -n keeps ser2net in the foreground, so the Processo's pid is ser2net itself and termina in
  // para reaches it.
  processo_ = std::make_unique<Processo>(kSer2net, std::vector<std::string>{"-n", "-c", configuracao_, "-P", arquivoPid_});
  // Bounded: 8 s at most, on a loaded machine.
  for (int i = 0; i < 320; ++i) {
    if (aceitaConexao(porta_)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // ser2net's standard error goes into the message to show why it did not start.
  throw std::runtime_error("ser2net did not listen: " + processo_->erros());
}

}  // namespace tests
