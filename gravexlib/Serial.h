// A scale on a serial line: the device opened for us alone in raw mode, as
// the byte path (Canal) a protocol speaks through.
#pragma once

#include <sys/stat.h>
#include <termios.h>

#include <chrono>
#include <memory>
#include <string>

#include <poll.h>

#include "gravexlib/Backend.h"
#include "gravexlib/Canal.h"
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
  // New line settings on the open device; throws FalhaAbertura when refused.
  void ajusta(const LinhaSerial& linha);

 private:
  DispositivoSerial(int fd, const termios& original) : fd_(fd), original_(original) {}
  int fd_;
  termios original_;
};

// A serial device as the byte path to a scale.
class CanalSerial : public Canal {
 public:
  explicit CanalSerial(std::unique_ptr<DispositivoSerial> dispositivo, std::string caminho)
      : dispositivo_(std::move(dispositivo)), caminho_(std::move(caminho)) {}
  // Opens `caminho` with `linha`; throws FalhaAbertura saying why.
  static std::unique_ptr<CanalSerial> abre(const std::string& caminho, const LinhaSerial& linha);

  Espera aguardaBytes(Prazo prazo) override { return aguarda(POLLIN, prazo); }
  bool recolhe(std::string& destino) override;
  bool inundado() const override { return inundado_; }
  Espera envia(std::string_view bytes, Prazo prazo) override;
  void descarta() override;
  void ajustaLinha(const LinhaSerial& linha) override;
  std::string descricao() const override { return caminho_; }

 private:
  Espera aguarda(short eventos, Prazo prazo);
  std::unique_ptr<DispositivoSerial> dispositivo_;
  std::string caminho_;
  bool inundado_ = false;
};

}  // namespace gravexlib
