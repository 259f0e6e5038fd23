// Debian's ser2net serving a device (the emulator's pty) on a loopback TCP
// port of its own, raw or telnet with RFC 2217, stopped and started again at
// will on the same port: a device server on the plant's network.
#pragma once

#include <memory>
#include <string>

#include "tests/support/PastaTemporaria.h"
#include "tests/support/PortaLivre.h"
#include "tests/support/Processo.h"

namespace tests {

class Ser2net {
 public:
  enum class Modo { Cru, Rfc2217 };
  // How bytes from the device go out: Agrupados as ser2net does by default
  // (it waits two character times after the last byte, at least 1 ms, so
  // that a frame leaves in one packet), Imediatos as they come.
  enum class Envio { Agrupados, Imediatos };
  // Serves `dispositivo` at 9600 8N1 until destroyed.
  Ser2net(const PastaTemporaria& pasta, const std::string& dispositivo, Modo modo,
          Envio envio = Envio::Agrupados);
  ~Ser2net();
  // Test names and failures say the mode, not its bytes.
  friend void PrintTo(Modo modo, std::ostream* os) { *os << (modo == Modo::Cru ? "tcp" : "rfc2217"); }
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  // True when ser2net is installed (scripts/dependencias.sh); tests skip without it.
  static bool instalado();

  int porta() const { return porta_; }
  // "tcp://127.0.0.1:PORT" or "rfc2217://127.0.0.1:PORT".
  std::string endereco() const;
  // Stops it: its clients' connections close.
  void para();
  // Starts it again on the same port and waits until it listens.
  void inicia();

 private:
  std::string configuracao_;
  std::string arquivoPid_;
  Modo modo_;
  int porta_;
  std::unique_ptr<Processo> processo_;
};

}  // namespace tests
