// One reading through the scale library, as the service takes it; and one
// scale of several (--scales) on an instance of the library of its own, so
// that each has the library's state (its open port, its model and mode) to
// itself, as two programs would. Leituras calls both on the scale's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "platform/LeituraLocal.h"
#include "server/Leituras.h"
#include "server/modbus/FonteDeLeituras.h"

namespace server {

// Fills in `leitura` (its port, model and mode given) from one reading of
// `biblioteca` in the checked order: the weight, or why there is none.
// Never throws; blocks for the scale. With `semEsperar`, only a port whose
// readings never wait (the simulated scale) is read, and for any other it
// gives back false, `leitura` untouched.
bool leNaBiblioteca(platform::BalancaLocal& biblioteca, LeituraTomada& leitura, bool semEsperar = false);

class LeitorDaPorta {
 public:
  // Model and mode of every reading, read afresh each time (the
  // configuration word's).
  using ModeloEModo = std::function<std::pair<int32_t, int32_t>()>;

  // COM<porta> over its own copy of the library file `arquivo` (one already
  // bound once). Throws platform::Falha when it cannot be bound.
  LeitorDaPorta(int porta, const std::filesystem::path& arquivo, ModeloEModo modeloEModo);

  LeituraTomada le();
  // Where the library has the export and the port's protocol the command:
  // the mapping says which protocol a port speaks. From any thread.
  bool temComando(modbus::Comando comando) const;
  // Sends it on a port opened for it alone; whether the scale took it.
  bool envia(modbus::Comando comando);

 private:
  std::string nome_;
  ModeloEModo modeloEModo_;
  platform::BalancaLocal biblioteca_;
};

}  // namespace server
