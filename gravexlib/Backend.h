// Inside libGravex.so: a port is opened by a backend that knows how to reach
// it (the simulated scale or a serial line), and read through the object it
// hands back.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "gravexlib/protocolos/Leitura.h"
#include "scale/ComandoDeBalanca.h"

namespace gravexlib {

// The scale settings the library keeps between calls.
struct Ajustes {
  int modelo = 0;
  int modo = 0;
};

// Why a port could not be opened, in words a user can act on.
class FalhaAbertura : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One open port.
class Porta {
 public:
  virtual ~Porta() = default;
  // One reading with the settings as they are now; empty when nothing came.
  virtual std::string le(const Ajustes& ajustes) = 0;
  // Why the last reading came back empty, for the port the program named
  // `nome`; "" when this port cannot tell.
  virtual std::string porQueVazio(const std::string& /*nome*/) const { return ""; }
  // The typed reading of the last le(); null when this port has none.
  virtual const protocolos::Leitura* ultimaLeitura() const { return nullptr; }
  // Tare or zero on the scale of the port named `nome`: "" when the scale
  // took it, else why not (the protocol has no such command, the scale
  // refused or did not answer).
  virtual std::string executa(scale::ComandoDeBalanca comando, const std::string& nome);
};

// Opens ports by the name a program handed over ("COM1", ...).
class Backend {
 public:
  virtual ~Backend() = default;
  // Throws FalhaAbertura with the reason when the port cannot be opened.
  virtual std::unique_ptr<Porta> abre(const std::string& nome) = 0;
  // The port as abre() gives it, but only when reading it never waits (the
  // simulated scale); null for any other port, which is neither opened nor
  // tried.
  virtual std::unique_ptr<Porta> abreSemEspera(const std::string& /*nome*/) { return nullptr; }
};

}  // namespace gravexlib
