// The service's log of its scales: one line when a scale's path changes
// (connected, lost, garbled, back) with the port, the device and the
// reason, never one per reading. On standard error beside the access log,
// which the journal takes under systemd.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "server/LeituraTomada.h"

namespace server {

// What a reading says of the path to its scale.
enum class EstadoDoCaminho {
  Conectada,  // a frame came: the scale is there and understood
  Perdida,    // the port did not open, went away, or nothing came
  Ilegivel,   // bytes came but made no frame (baud rate, protocol)
};
EstadoDoCaminho estadoDoCaminho(const LeituraTomada& leitura);

// The line (without its time) for a reading in state `agora` after `antes`
// (none: the scale's first reading); none when nothing changed. `onde`
// names the port and its device ("COM2 (/dev/ttyUSB0)").
std::optional<std::string> linhaDaMudanca(std::optional<EstadoDoCaminho> antes, EstadoDoCaminho agora,
                                          const std::string& onde, const LeituraTomada& leitura);

class DiarioDasBalancas {
 public:
  using Saida = std::function<void(std::string_view linha)>;
  // `dispositivo` gives what a port stands for ("" when unknown); `saida`
  // takes each whole line, ending in a newline.
  DiarioDasBalancas(Saida saida, std::function<std::string(const std::string& porta)> dispositivo);

  // Every reading a scale took, from its own thread.
  void anota(const LeituraTomada& leitura);

 private:
  Saida saida_;
  std::function<std::string(const std::string&)> dispositivo_;
  std::mutex guarda_;
  std::map<std::string, EstadoDoCaminho, std::less<>> estados_;
};

}  // namespace server
