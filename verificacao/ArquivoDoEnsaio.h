// The run's JSON: written and read back by pure functions, so that the
// report, the workbench and the tests see one shape. Decimals go as texts
// ("15.000"), never as binary floating numbers.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "verificacao/Ensaio.h"

namespace verificacao {

// A run's JSON that cannot be read: what is wrong and where ("comoEncontrada
// .points[3].load: not a decimal").
class EnsaioIlegivel : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The JSON text of `ensaio`, two spaces of indent, ending with a newline.
std::string textoDoEnsaio(const Ensaio& ensaio);

// The run `texto` holds. Throws EnsaioIlegivel for anything but a run's JSON
// of a version this program knows.
Ensaio ensaioDoTexto(std::string_view texto);

}  // namespace verificacao
