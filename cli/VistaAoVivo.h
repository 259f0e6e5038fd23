// The live view of both watches, Local and Remote: the last weight, the time
// since the weight before it, weights per second over the last 5 s and the
// readings that brought none. On a terminal one line is redrawn in place with
// the cursor hidden; down a pipe one line per reading.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <optional>
#include <string>

namespace cli {

class VistaAoVivo {
 public:
  VistaAoVivo(std::ostream& saida, bool terminal);
  // Gives the cursor back, however the watch ends.
  ~VistaAoVivo();
  VistaAoVivo(const VistaAoVivo&) = delete;
  VistaAoVivo& operator=(const VistaAoVivo&) = delete;

  // A reading with a weight, or without one and why. `nota`, when given,
  // ends the line.
  void peso(const std::string& peso, const std::string& nota = {});
  void semPeso(const std::string& motivo, const std::string& nota = {});
  // Gives the terminal back and says how many readings there were.
  void encerra();

  int64_t leituras() const { return leituras_; }
  // Readings were made and none brought a weight: the run failed.
  bool soFalhas() const { return leituras_ > 0 && quadros_ == 0; }

 private:
  using Relogio = std::chrono::steady_clock;
  void mostra(const std::string& inicio, Relogio::time_point agora, const std::string& desde,
              const std::string& nota);
  void devolveTerminal();

  std::ostream& saida_;
  bool terminal_;
  bool cursorOculto_ = false;
  const Relogio::time_point inicio_ = Relogio::now();
  // The weights' times within the window, so a cable or a service that starts
  // failing shows at once rather than being averaged away.
  std::deque<Relogio::time_point> recentes_;
  std::optional<Relogio::time_point> ultimo_;
  int64_t leituras_ = 0, quadros_ = 0, ruins_ = 0;
};

}  // namespace cli
