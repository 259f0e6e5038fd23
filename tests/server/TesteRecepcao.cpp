// The listener HTTP and Modbus share, on its own: descriptors running out
// while connections wait, said once, and accepting again once some close.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/post.hpp>

#include <atomic>
#include <mutex>
#include <thread>

#include "server/Recepcao.h"

namespace {

using namespace std::chrono_literals;
using tcp = boost::asio::ip::tcp;

size_t descritoresAbertos() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n - 3;  // ".", ".." and the directory's own
}

// The soft descriptor limit, lowered for one test and given back after.
class LimiteDeDescritores {
 public:
  LimiteDeDescritores() { getrlimit(RLIMIT_NOFILE, &antes_); }
  ~LimiteDeDescritores() { setrlimit(RLIMIT_NOFILE, &antes_); }
  bool baixaPara(rlim_t n) {
    rlimit novo = antes_;
    novo.rlim_cur = n;
    return setrlimit(RLIMIT_NOFILE, &novo) == 0;
  }
  void devolve() { setrlimit(RLIMIT_NOFILE, &antes_); }

 private:
  rlimit antes_{};
};

TEST(Recepcao, SemDescritoresDizUmaVezEVoltaAAceitar) {
  boost::asio::io_context io;
  std::mutex guarda;
  std::vector<std::string> avisos;
  server::Recepcao recepcao(io, {1000, 1000}, {}, [&](std::string_view linha) {
    std::lock_guard trava(guarda);
    avisos.emplace_back(linha);
  });
  const auto onde = recepcao.liga({boost::asio::ip::address_v4::loopback(), 0});
  // Ten clients wait in the backlog before the limit comes down.
  std::vector<int> clientes;
  for (int i = 0; i < 10; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(onde.port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    clientes.push_back(fd);
  }
  std::vector<tcp::socket> aceitas;
  std::vector<std::unique_ptr<server::LugarDaConexao>> lugares;
  LimiteDeDescritores limite;
  ASSERT_TRUE(limite.baixaPara(descritoresAbertos() + 3));
  recepcao.aceita([&]() -> boost::asio::io_context& { return io; },
                  [&](tcp::socket s, std::unique_ptr<server::LugarDaConexao> l) {
                    aceitas.push_back(std::move(s));
                    lugares.push_back(std::move(l));
                  },
                  {});
  std::thread laco([&] { io.run_for(3s); });
  std::this_thread::sleep_for(600ms);  // a dozen tries at the pause between them
  std::atomic<size_t> aceitasNoLimite{0};
  boost::asio::post(io, [&] {
    aceitasNoLimite = aceitas.size();
    limite.devolve();
  });
  for (int i = 0; i < 100 && recepcao.conexoes() < 10; ++i) std::this_thread::sleep_for(20ms);
  // As many as the limit let in (about three), and no more until then.
  EXPECT_GE(aceitasNoLimite, 1u);
  EXPECT_LT(aceitasNoLimite, 10u);
  EXPECT_EQ(recepcao.conexoes(), 10u) << "accepting again once descriptors are there";
  boost::asio::post(io, [&] {
    aceitas.clear();
    lugares.clear();
    recepcao.para();
  });
  laco.join();
  EXPECT_EQ(recepcao.conexoes(), 0u);
  for (const int fd : clientes) close(fd);
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_NE(avisos[0].find("out of file descriptors"), std::string::npos) << avisos[0];
}

}  // namespace
