// The access log's way out: lines are queued without ever waiting and a
// thread of their own writes them, so a log reader that stops reading (a
// full pipe) never holds an event loop. Past a bound the queue drops lines
// and counts them; the count goes in /metrics, and in the log itself once it
// drains.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace server {

class LogDeAcesso {
 public:
  // Writes to `fd` (standard error), holding at most `capacidade` bytes.
  explicit LogDeAcesso(int fd, size_t capacidade = 1 << 20);
  // Writes what the reader takes within a second, then gives up the rest.
  ~LogDeAcesso();
  LogDeAcesso(const LogDeAcesso&) = delete;
  LogDeAcesso& operator=(const LogDeAcesso&) = delete;

  // Whole lines, each ending in a newline; never waits.
  void anota(std::string_view linhas);
  // Lines dropped so far because the queue was full.
  uint64_t perdidas() const { return perdidasTotal_.load(std::memory_order_relaxed); }

 private:
  void escreve();
  // Writes `bytes` as the descriptor takes them; false when stopping first.
  bool escreveTudo(std::string_view bytes);

  const int fd_;
  const size_t capacidade_;
  std::mutex guarda_;
  std::condition_variable chegou_;
  std::string fila_;
  uint64_t perdidasDesdeAviso_ = 0;  // under guarda_: said in the log once it drains
  std::atomic<uint64_t> perdidasTotal_{0};
  bool parando_ = false;
  bool ocioso_ = false;  // under guarda_: the writer waits for a line, not napping
  std::atomic<bool> desiste_{false};
  std::thread escritor_;  // last: it starts once the rest is ready
};

// One line of the service's own log written at once if the descriptor
// takes it within a tenth of a second, else dropped: for what a thread
// that must never be held (the signal watcher, the end) has to say.
void escreveSemPrender(int fd, std::string_view linha);

}  // namespace server
