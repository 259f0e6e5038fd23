/*
 * Finds a free loopback TCP port by binding to port 0 and reading back the one the kernel chose,
 * and probes whether a server listens on a port by trying to connect to it.
 */
#include "tests/support/PortaLivre.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace tests {

namespace {

sockaddr_in loopback(int porta) {
  sockaddr_in endereco{};
  endereco.sin_family = AF_INET;
  // Port and address go in network byte order, as sockaddr_in expects.
  endereco.sin_port = htons(static_cast<uint16_t>(porta));
  endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return endereco;
}

}  // namespace

int portaLivre() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 asks the kernel to choose; getsockname then reports which one.
  sockaddr_in endereco = loopback(0);
  socklen_t tamanho = sizeof endereco;
  if (bind(fd, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&endereco), &tamanho) != 0) {
    close(fd);
    throw std::runtime_error("no free port");
  }
  // The socket is closed before returning so the server under test can bind that port.
  close(fd);
  return ntohs(endereco.sin_port);
}

bool aceitaConexao(int porta) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in endereco = loopback(porta);
  // Only a completed connection counts; a refused one gives false.
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&endereco), sizeof endereco) == 0;
  close(fd);
  return ok;
}

}  // namespace tests
