// A far end that sends faster than it is read, on a loopback port: bytes
// that make no frame on raw TCP, and over RFC 2217 a server toggling an
// option that never reads our answers, and one sending nothing but IAC NOP.
// A reading and a detection end near their deadline, memory stays bounded,
// and the reason names the flood.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "gravexlib/CanalRede.h"
#include "gravexlib/Deteccao.h"
#include "gravexlib/PortaDeBalanca.h"

namespace {

using namespace std::chrono;
using gravexlib::CanalRede;

// Sends `padrao` over and over to the one client it accepts, as fast as the
// socket takes it, never reading; stops when destroyed or after 20 s.
class Enxurrada {
 public:
  explicit Enxurrada(std::string padrao) {
    ouvinte_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t tamanho = sizeof endereco;
    if (bind(ouvinte_, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 || listen(ouvinte_, 1) != 0 ||
        getsockname(ouvinte_, reinterpret_cast<sockaddr*>(&endereco), &tamanho) != 0)
      throw std::runtime_error("no loopback listener");
    porta_ = ntohs(endereco.sin_port);
    std::string bloco;
    while (bloco.size() < 64 * 1024) bloco += padrao;
    fio_ = std::thread([this, bloco] {
      const auto fim = steady_clock::now() + seconds(20);
      pollfd p{ouvinte_, POLLIN, 0};
      while (!para_ && steady_clock::now() < fim && poll(&p, 1, 50) == 0) {}
      if (para_ || !(p.revents & POLLIN)) return;
      const int fd = accept4(ouvinte_, nullptr, nullptr, SOCK_CLOEXEC);
      pollfd s{fd, POLLOUT, 0};
      std::size_t desde = 0;  // the stream stays whole patterns
      while (!para_ && steady_clock::now() < fim) {
        if (poll(&s, 1, 50) <= 0) continue;
        const ssize_t n = send(fd, bloco.data() + desde, bloco.size() - desde, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN) break;
        if (n > 0) desde = (desde + static_cast<std::size_t>(n)) % bloco.size();
      }
      close(fd);
    });
  }
  ~Enxurrada() {
    para_ = true;
    fio_.join();
    close(ouvinte_);
  }
  int porta() const { return porta_; }

 private:
  int ouvinte_ = -1;
  int porta_ = 0;
  std::atomic<bool> para_ = false;
  std::thread fio_;
};

// This process's resident memory in KiB.
long residenteKb() {
  std::ifstream status("/proc/self/status");
  std::string palavra;
  while (status >> palavra)
    if (palavra == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
  return 0;
}

struct Caso {
  const char* nome;
  const char* esquema;
  std::string padrao;
};

const Caso kCasos[] = {
    {"bytes sem quadro", "tcp://", std::string(1000, 'x')},
    {"DO e DONT BINARY sem ler as respostas", "rfc2217://", "\xFF\xFD\x00\xFF\xFE\x00"},
    {"IAC NOP sem fim", "rfc2217://", "\xFF\xF1"},
};

std::unique_ptr<CanalRede> conecta(const Caso& c, int porta, std::string& texto) {
  texto = std::string(c.esquema) + "127.0.0.1:" + std::to_string(porta);
  std::string erro;
  const auto endereco = gravexlib::enderecoDeRede(texto, erro);
  if (!endereco) throw std::runtime_error(erro);
  return CanalRede::conecta(*endereco, steady_clock::now() + seconds(5));
}

// A one-second reading ends near its second and says why nothing came; a
// reading after it the same, and memory stays as it was.
TEST(Enxurrada, LeituraTerminaNoPrazoEDizPorQue) {
  for (const auto& c : kCasos) {
    SCOPED_TRACE(c.nome);
    Enxurrada enxurrada(c.padrao);
    gravexlib::Destino destino;
    auto canal = conecta(c, enxurrada.porta(), destino.dispositivo);
    destino.timeoutMs = 1000;
    gravexlib::PortaDeBalanca porta(destino, std::move(canal), nullptr);
    const long antes = residenteKb();
    for (int vez = 0; vez < 2; ++vez) {
      const auto inicio = steady_clock::now();
      EXPECT_EQ(porta.le({}), "");
      const auto levou = steady_clock::now() - inicio;
      EXPECT_GE(levou, milliseconds(1000));
      EXPECT_LT(levou, seconds(4));
      EXPECT_EQ(porta.porQueVazio("COM1"),
                "COM1 sends bytes without a frame faster than they can be read (a flood: is this the scale's port?)");
    }
    // Bounded buffers keep this to a few megabytes; unbounded, a second of
    // loopback flood is hundreds.
    EXPECT_LT(residenteKb() - antes, 64 * 1024);
  }
}

// Detection on the same: it ends, says the flood, and memory stays bounded.
TEST(Enxurrada, DeteccaoTerminaEDizQueEEnxurrada) {
  for (const auto& c : kCasos) {
    SCOPED_TRACE(c.nome);
    Enxurrada enxurrada(c.padrao);
    std::string texto;
    auto canal = conecta(c, enxurrada.porta(), texto);
    gravexlib::OpcoesDeDeteccao opcoes;
    opcoes.ajustaLinha = false;
    const long antes = residenteKb();
    const auto inicio = steady_clock::now();
    const auto d = gravexlib::detecta(*canal, opcoes);
    EXPECT_LT(steady_clock::now() - inicio, seconds(15));
    EXPECT_FALSE(d.linha);
    ASSERT_EQ(d.tentativas.size(), 1u);
    EXPECT_EQ(d.tentativas[0].second, "bytes without a frame faster than they can be read (a flood)");
    EXPECT_LT(residenteKb() - antes, 64 * 1024);
  }
}

}  // namespace
