// Live readings for the page's watchers: while anyone watches, the scale is
// read at a set interval on the scale's own thread (after whatever SOAP
// readings wait there), and each reading goes to every watcher at once.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace server {

class DifusorLeituras {
 public:
  // Takes one event's text; called on the readings' thread, so it must only
  // hand the text on (post it to the watcher's own loop).
  using Ouvinte = std::function<void(std::shared_ptr<const std::string>)>;

  // `leitura` reads the scale once and gives back the event to send; it
  // runs on `leituras`, the thread that serialises every reading.
  DifusorLeituras(boost::asio::io_context& leituras, std::chrono::milliseconds intervalo,
                  std::function<std::string()> leitura);

  // From any thread. Gives back the watcher's key, or 0 once stopping.
  uint64_t inscreve(Ouvinte ouvinte);
  void cancela(uint64_t chave);
  // No more readings: the pending one is cancelled so the thread can end.
  void para();

  size_t ouvintes();

 private:
  void tique();

  boost::asio::io_context& leituras_;
  std::chrono::milliseconds intervalo_;
  std::function<std::string()> leitura_;
  boost::asio::steady_timer relogio_;  // touched on the readings' thread only
  std::chrono::steady_clock::time_point proxima_{};

  std::mutex guarda_;
  std::map<uint64_t, Ouvinte> ouvintes_;
  uint64_t ultimaChave_ = 0;
  bool ativo_ = false;  // a tick is pending or running
  bool parando_ = false;
};

}  // namespace server
