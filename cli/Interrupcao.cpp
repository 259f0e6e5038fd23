/*
 * Turns SIGINT, SIGTERM and SIGHUP into a raised flag plus one byte written into a non-blocking
 * self-pipe, and ignores SIGPIPE. The constructor saves the previous dispositions and the
 * destructor puts them back before closing the pipe. The flag, the pipe and the saved handlers are
 * file-scope statics, shared by every instance.
 */
#include "cli/Interrupcao.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <system_error>
#include <cerrno>

namespace cli {

namespace {

volatile sig_atomic_t interrompido = 0;
int tubo[2] = {-1, -1};  // the handler writes a byte into [1]
struct sigaction antigoInt {}, antigoTerm {}, antigoHup {}, antigoPipe {};

void aoInterromper(int) {
  // errno is saved and restored so that the write cannot change what the interrupted code sees in
  // it.
  const int erro = errno;
  interrompido = 1;
  [[maybe_unused]] const auto escrito = ::write(tubo[1], "x", 1);  // a full pipe is readable already
  errno = erro;
}

}  // namespace

Interrupcao::Interrupcao() {
  // Cleared so that an interrupt seen by an earlier instance does not count for this one.
  interrompido = 0;
  // O_NONBLOCK keeps the handler from blocking on a full pipe.
  if (::pipe2(tubo, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  struct sigaction acao {};
  acao.sa_handler = aoInterromper;
  sigemptyset(&acao.sa_mask);
  sigaction(SIGINT, &acao, &antigoInt);
  sigaction(SIGTERM, &acao, &antigoTerm);
  sigaction(SIGHUP, &acao, &antigoHup);
  struct sigaction ignora {};
  ignora.sa_handler = SIG_IGN;
  sigemptyset(&ignora.sa_mask);
  sigaction(SIGPIPE, &ignora, &antigoPipe);
}

Interrupcao::~Interrupcao() {
  sigaction(SIGINT, &antigoInt, nullptr);
  sigaction(SIGTERM, &antigoTerm, nullptr);
  sigaction(SIGHUP, &antigoHup, nullptr);
  sigaction(SIGPIPE, &antigoPipe, nullptr);
  ::close(tubo[0]);
  ::close(tubo[1]);
  tubo[0] = tubo[1] = -1;
}

bool Interrupcao::pedida() const { return interrompido != 0; }

int Interrupcao::fd() const { return tubo[0]; }

}  // namespace cli
