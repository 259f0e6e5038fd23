// Tare and zero: the commands a scale takes besides being read. One type
// from the library's ports up to the page, Modbus and the command line.
#pragma once

#include <string_view>

namespace scale {

enum class ComandoDeBalanca { Tara, Zero };

// Its name in English as the page's JSON and the logs say it.
inline constexpr std::string_view nomeDo(ComandoDeBalanca comando) {
  return comando == ComandoDeBalanca::Tara ? "tare" : "zero";
}

}  // namespace scale
