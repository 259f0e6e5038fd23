// A scale on a serial line: the device opened for us alone in raw mode, and
// the port that reads weights from it by the model's framing and the mode.
#pragma once

#include <sys/stat.h>
#include <termios.h>

#include <chrono>
#include <memory>
#include <string>

#include "gravexlib/Backend.h"
#include "gravexlib/Enquadramento.h"
#include "gravexlib/Mapeamento.h"

namespace gravexlib {

// True when `dispositivo` (a character device's number) belongs to a tty
// driver of this kernel.
bool dispositivoDeTerminal(dev_t dispositivo);

// Looks at `caminho` (links followed) without opening it; throws
// FalhaAbertura unless it is a tty character device. `dados` gets what was seen.
void confereDispositivoSerial(const std::string& caminho, struct stat& dados);

// One open serial device: exclusive (TIOCEXCL and an flock, which also
// holds for root), raw, non-blocking. Its settings are restored and it is
// closed on destruction.
class DispositivoSerial {
 public:
  // Throws FalhaAbertura saying why (no such device, busy, permission).
  static std::unique_ptr<DispositivoSerial> abre(const std::string& caminho,
                                                 const LinhaSerial& linha);
  ~DispositivoSerial();
  DispositivoSerial(const DispositivoSerial&) = delete;
  DispositivoSerial& operator=(const DispositivoSerial&) = delete;

  int fd() const { return fd_; }

 private:
  DispositivoSerial(int fd, const termios& original) : fd_(fd), original_(original) {}
  int fd_;
  termios original_;
};

// Default time a reading may take when the mapping gives none.
inline constexpr int kTimeoutModo0Ms = 1000;
inline constexpr int kTimeoutModo1Ms = 5000;

class PortaSerial : public Porta {
 public:
  PortaSerial(Destino destino, std::unique_ptr<DispositivoSerial> dispositivo);
  // Mode 1: the newest frame that came since the last reading, else the next
  // one. Any other mode: asks with the request byte and takes the answer.
  // Empty on timeout or when the device is gone; a device that went away is
  // looked for again at the next reading.
  std::string le(const Ajustes& ajustes) override;
  std::string porQueVazio(const std::string& nome) const override;

 private:
  enum class Espera { Pronto, Prazo, Perdido };
  // How the last reading ended when it brought nothing.
  enum class Vazio { Nao, Prazo, Perdido, Ausente };
  using Prazo = std::chrono::steady_clock::time_point;

  Espera aguarda(short eventos, Prazo prazo);
  // Reads what is waiting now into the frame reader; the newest frame it
  // completed lands in `quadro`. False when the device is gone.
  bool recolhe(std::optional<std::string>& quadro);
  Espera envia(uint8_t byte, Prazo prazo);
  std::string perde();
  std::string semResposta();

  Destino destino_;
  Vazio vazio_ = Vazio::Nao;
  int timeoutMs_ = 0;
  std::string ausencia_;  // why a device that went away could not be opened again
  std::unique_ptr<DispositivoSerial> dispositivo_;
  const Enquadramento* regra_;
  LeitorDeQuadros leitor_;
};

}  // namespace gravexlib
