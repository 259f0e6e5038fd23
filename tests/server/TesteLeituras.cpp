// The owner of the readings: Gravex calls of the same moment share one
// reading, and never one that had begun before they came; watchers of the
// beat share its readings and its one count.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>

#include "server/Leituras.h"
#include "server/Metricas.h"

namespace {

using server::LeituraTomada;
using namespace std::chrono_literals;

// A scale whose readings the test lets end one by one.
struct BalancaComPortao {
  std::mutex guarda;
  std::condition_variable mudou;
  int comecadas = 0, liberadas = 0;

  LeituraTomada le() {
    std::unique_lock trava(guarda);
    const int esta = ++comecadas;
    mudou.notify_all();
    mudou.wait(trava, [&] { return liberadas >= esta; });
    LeituraTomada l;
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

TEST(Leituras, QuemChegaDuranteUmaLeituraEsperaAProximaEADivideComOsOutros) {
  server::Metricas metricas;
  BalancaComPortao balanca;
  server::Leituras leituras(metricas);
  leituras.adiciona({}, [&] { return balanca.le(); });

  auto pede = [&](bool numerada = false) {
    auto promessa = std::make_shared<std::promise<std::shared_ptr<const LeituraTomada>>>();
    auto futuro = promessa->get_future();
    leituras.pede([promessa](std::shared_ptr<const LeituraTomada> l) { promessa->set_value(std::move(l)); },
                  numerada);
    return futuro;
  };
  auto primeira = pede();
  balanca.esperaComecar(1);
  // These come while the first reading runs: it began before them.
  auto segunda = pede(), terceira = pede(true);
  balanca.libera();
  const auto um = primeira.get();
  EXPECT_EQ(um->peso, "leitura 1");
  EXPECT_EQ(um->seq, 0u) << "a SOAP reading alone is handed out as no JSON";
  balanca.esperaComecar(2);
  balanca.libera();
  const auto a = segunda.get(), b = terceira.get();
  EXPECT_EQ(a->peso, "leitura 2");
  EXPECT_EQ(a, b) << "one reading for both";
  EXPECT_EQ(a->seq, 1u) << "shared with the page's request, it takes the count";

  // Asked again after the answer: a reading of its own.
  auto quarta = pede();
  balanca.esperaComecar(3);
  balanca.libera();
  const auto tres = quarta.get();
  EXPECT_EQ(tres->peso, "leitura 3");
  EXPECT_EQ(balanca.comecadas, 3);
  EXPECT_EQ(leituras.ultima(), tres) << "the latest, for whoever only looks";
  EXPECT_EQ(leituras.ultima("COM9"), nullptr);
  // A scale no one added gives nothing, and nothing waits for it.
  leituras.pede([](auto) { ADD_FAILURE() << "no such scale"; }, false, "COM9");
  EXPECT_EQ(leituras.inscreve(10ms, [](auto) {}, "COM9"), 0u);
  leituras.para();
}

// The page's watchers and the publisher watch one beat: with intervals of
// 50 and 100 ms, every reading the slower one gets is one the faster got
// too, the count runs without gaps for the faster, and the scale is read
// once per beat, not once per watcher.
TEST(Leituras, OsQueObservamDividemAsLeiturasDaBatida) {
  server::Metricas metricas;
  std::atomic<int> lidas{0};
  server::Leituras leituras(metricas);
  leituras.adiciona({}, [&] {
    LeituraTomada l;
    l.peso = std::to_string(++lidas);
    return l;
  });
  std::mutex guarda;
  std::condition_variable chegou;
  std::vector<uint64_t> rapido, lento;
  const auto anota = [&](std::vector<uint64_t>& onde) {
    return [&](std::shared_ptr<const LeituraTomada> l) {
      std::lock_guard trava(guarda);
      onde.push_back(l->seq);
      chegou.notify_all();
    };
  };
  const auto a = leituras.inscreve(50ms, anota(rapido));
  const auto b = leituras.inscreve(100ms, anota(lento));
  {
    std::unique_lock trava(guarda);
    ASSERT_TRUE(chegou.wait_for(trava, 10s, [&] { return lento.size() >= 5 && rapido.size() >= 9; }));
  }
  leituras.cancela(a);
  leituras.cancela(b);
  EXPECT_EQ(leituras.inscritos(), 0u);
  std::lock_guard trava(guarda);
  for (size_t i = 1; i < rapido.size(); ++i) EXPECT_EQ(rapido[i], rapido[i - 1] + 1);
  for (const uint64_t seq : lento)
    EXPECT_NE(std::find(rapido.begin(), rapido.end(), seq), rapido.end()) << seq << " was read for one alone";
  EXPECT_LE(static_cast<uint64_t>(lidas), rapido.back() + 1);
  leituras.para();
}

}  // namespace
