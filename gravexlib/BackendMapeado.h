// Opens a port through the port mapping: the simulated scale for a "sim"
// port, else the serial device the name stands for. The mapping file is read
// at every opening, so an edit counts from the next "Conectar".
#pragma once

#include "gravexlib/Backend.h"

namespace gravexlib {

class BackendMapeado : public Backend {
 public:
  std::unique_ptr<Porta> abre(const std::string& nome) override;
  std::unique_ptr<Porta> abreSemEspera(const std::string& nome) override;
};

// The mapping file's warnings, one per line; "" when there are none.
std::string avisosDoMapeamento();

}  // namespace gravexlib
