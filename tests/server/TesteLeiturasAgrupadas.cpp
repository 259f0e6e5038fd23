// Gravex calls of the same moment share one reading, and never one that had
// begun before they came.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>

#include <condition_variable>
#include <future>
#include <thread>

#include "server/LeiturasAgrupadas.h"

namespace {

using server::Leitura;

// A scale whose readings the test lets end one by one.
struct BalancaComPortao {
  std::mutex guarda;
  std::condition_variable mudou;
  int comecadas = 0, liberadas = 0;

  Leitura le() {
    std::unique_lock trava(guarda);
    const int esta = ++comecadas;
    mudou.notify_all();
    mudou.wait(trava, [&] { return liberadas >= esta; });
    Leitura l;
    l.peso = "leitura " + std::to_string(esta);
    return l;
  }
  void esperaComecar(int n) {
    std::unique_lock trava(guarda);
    ASSERT_TRUE(mudou.wait_for(trava, std::chrono::seconds(10), [&] { return comecadas >= n; }));
  }
  void libera() {
    std::lock_guard trava(guarda);
    ++liberadas;
    mudou.notify_all();
  }
};

TEST(LeiturasAgrupadas, QuemChegaDuranteUmaLeituraEsperaAProximaEADivideComOsOutros) {
  boost::asio::io_context leituras{1};
  auto trabalho = boost::asio::make_work_guard(leituras);
  std::thread fio([&] { leituras.run(); });
  BalancaComPortao balanca;
  server::LeiturasAgrupadas agrupadas(leituras, [&] { return balanca.le(); });

  auto pede = [&] {
    auto promessa = std::make_shared<std::promise<std::shared_ptr<const Leitura>>>();
    auto futuro = promessa->get_future();
    agrupadas.pede([promessa](std::shared_ptr<const Leitura> l) { promessa->set_value(std::move(l)); });
    return futuro;
  };
  auto primeira = pede();
  balanca.esperaComecar(1);
  // These come while the first reading runs: it began before them.
  auto segunda = pede(), terceira = pede();
  balanca.libera();
  EXPECT_EQ(primeira.get()->peso, "leitura 1");
  balanca.esperaComecar(2);
  balanca.libera();
  const auto a = segunda.get(), b = terceira.get();
  EXPECT_EQ(a->peso, "leitura 2");
  EXPECT_EQ(a, b) << "one reading for both";

  // Asked again after the answer: a reading of its own.
  auto quarta = pede();
  balanca.esperaComecar(3);
  balanca.libera();
  EXPECT_EQ(quarta.get()->peso, "leitura 3");
  EXPECT_EQ(balanca.comecadas, 3);

  trabalho.reset();
  fio.join();
}

}  // namespace
