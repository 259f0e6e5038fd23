#include "server/LogDeAcesso.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "platform/Traducao.h"

namespace server {

namespace {

// At most PIPE_BUF bytes a write, in whole lines where they fit: a
// journal's pipe never interleaves them with another writer's, and a pipe
// that polls writable takes the whole piece without blocking.
constexpr size_t kPedaco = 4096;

// Under load the writer gathers lines this long after each write, instead
// of being woken for every round of the event loops (a wake-up a handful of
// requests, a tenth of what they cost); a queue this full wakes it sooner.
constexpr auto kJuntando = std::chrono::milliseconds(10);
constexpr size_t kJuntadoBasta = 64 * 1024;

}  // namespace

void escreveSemPrender(int fd, std::string_view linha) {
  pollfd p{fd, POLLOUT, 0};
  if (::poll(&p, 1, 100) != 1 || (p.revents & (POLLERR | POLLNVAL))) return;
  // A pipe that polls writable takes PIPE_BUF bytes without blocking.
  [[maybe_unused]] const ssize_t n = ::write(fd, linha.data(), std::min(linha.size(), kPedaco));
}

LogDeAcesso::LogDeAcesso(int fd, size_t capacidade)
    : fd_(fd), capacidade_(capacidade), escritor_([this] { escreve(); }) {}

LogDeAcesso::~LogDeAcesso() {
  {
    std::lock_guard trava(guarda_);
    parando_ = true;
  }
  chegou_.notify_all();
  // A reader that never reads again does not hold the program's end.
  std::thread relogio;
  std::mutex m;
  std::condition_variable fim;
  bool terminou = false;
  relogio = std::thread([&] {
    std::unique_lock t(m);
    if (!fim.wait_for(t, std::chrono::seconds(1), [&] { return terminou; })) desiste_ = true;
  });
  escritor_.join();
  {
    std::lock_guard t(m);
    terminou = true;
  }
  fim.notify_all();
  relogio.join();
}

void LogDeAcesso::anota(std::string_view linhas) {
  if (linhas.empty()) return;
  {
    std::lock_guard trava(guarda_);
    if (fila_.size() + linhas.size() > capacidade_) {
      const auto n = static_cast<uint64_t>(std::count(linhas.begin(), linhas.end(), '\n'));
      perdidasDesdeAviso_ += n;
      perdidasTotal_.fetch_add(n, std::memory_order_relaxed);
      return;
    }
    fila_ += linhas;
    // Napping after a write, the writer comes back by itself.
    if (!ocioso_ && fila_.size() < kJuntadoBasta) return;
    ocioso_ = false;
  }
  chegou_.notify_one();
}

bool LogDeAcesso::escreveTudo(std::string_view bytes) {
  while (!bytes.empty()) {
    if (desiste_) return false;
    pollfd p{fd_, POLLOUT, 0};
    const int pronto = ::poll(&p, 1, 100);
    if (pronto < 0 && errno != EINTR) return true;  // a log that fails loses lines, never answers
    if (pronto <= 0) continue;
    if (p.revents & (POLLERR | POLLNVAL)) return true;
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return true;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void LogDeAcesso::escreve() {
  std::string lote;
  for (;;) {
    uint64_t perdidas = 0;
    {
      std::unique_lock trava(guarda_);
      // Nothing more came while it napped: from now on a line wakes it.
      ocioso_ = fila_.empty();
      chegou_.wait(trava, [&] { return !fila_.empty() || parando_; });
      ocioso_ = false;
      if (fila_.empty()) return;
      lote.swap(fila_);
      fila_.clear();
    }
    std::string_view resto = lote;
    while (!resto.empty()) {
      size_t fim = resto.size() <= kPedaco ? resto.size() : resto.rfind('\n', kPedaco - 1) + 1;
      if (fim == 0) fim = std::min(resto.size(), kPedaco);  // one line longer than a piece
      if (!escreveTudo(resto.substr(0, fim))) return;
      resto.remove_prefix(fim);
    }
    {
      // Drained: say what was lost meanwhile, once.
      std::lock_guard trava(guarda_);
      if (fila_.empty()) perdidas = std::exchange(perdidasDesdeAviso_, 0);
    }
    if (perdidas > 0) {
      const std::string aviso = platform::formata(
          platform::plural("gravex-service: %s access-log line dropped: the log was not being read\n",
                           "gravex-service: %s access-log lines dropped: the log was not being read\n", perdidas),
          perdidas);
      if (!escreveTudo(aviso)) return;
    }
    std::unique_lock trava(guarda_);
    chegou_.wait_for(trava, kJuntando, [&] { return parando_ || fila_.size() >= kJuntadoBasta; });
  }
}

}  // namespace server
