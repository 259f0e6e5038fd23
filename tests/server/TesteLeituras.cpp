// The owner of the readings: Gravex calls of the same moment share one
// reading, and never one that had begun before they came; watchers of the
// beat share its readings and its one count.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>

#include <poll.h>

#include "server/Leituras.h"
#include "server/Metricas.h"
#include "server/Servico.h"
#include "service/Configuracao.h"
#include "tests/balancas/PtySilenciosa.h"
#include "tests/support/PastaTemporaria.h"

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

// A scale that can be read without waiting is read inside pede(), on the
// asker's thread, and counted, numbered and kept as the latest like any
// other; the moment it would wait, the reading goes to the scale's thread.
TEST(Leituras, SemEsperaNoFioDeQuemPedeSenaoNoDaBalanca) {
  server::Metricas metricas;
  server::Leituras leituras(metricas);
  std::atomic<bool> semEspera{true};
  std::atomic<int> pelaBalanca{0};
  leituras.adiciona(
      {},
      [&] {
        LeituraTomada l;
        l.peso = "do fio da balança " + std::to_string(++pelaBalanca);
        return l;
      },
      [&]() -> std::optional<LeituraTomada> {
        if (!semEspera) return std::nullopt;
        LeituraTomada l;
        l.peso = "na hora";
        return l;
      });
  std::thread::id onde;
  std::shared_ptr<const LeituraTomada> lida;
  leituras.pede(
      [&](std::shared_ptr<const LeituraTomada> l) {
        onde = std::this_thread::get_id();
        lida = std::move(l);
      },
      true);
  ASSERT_TRUE(lida) << "handed over before pede() returned";
  EXPECT_EQ(onde, std::this_thread::get_id());
  EXPECT_EQ(lida->peso, "na hora");
  EXPECT_EQ(lida->seq, 1u);
  EXPECT_EQ(leituras.ultima(), lida);
  EXPECT_EQ(pelaBalanca, 0);

  semEspera = false;
  std::promise<std::pair<std::thread::id, std::shared_ptr<const LeituraTomada>>> promessa;
  leituras.pede([&](std::shared_ptr<const LeituraTomada> l) { promessa.set_value({std::this_thread::get_id(), l}); },
                true);
  const auto [fio, segunda] = promessa.get_future().get();
  EXPECT_NE(fio, std::this_thread::get_id());
  EXPECT_EQ(segunda->peso, "do fio da balança 1");
  EXPECT_EQ(segunda->seq, 2u);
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

// The service reads the simulated scale without waiting, through the real
// library, but never behind a reading that may wait: while a silent scale
// holds the library, a reading without waiting gives up at once rather than
// queue behind it; a device port is never read that way at all.
TEST(LeituraSemEspera, SoABalancaSimuladaENuncaAtrasDeUmaMuda) {
  tests::PastaTemporaria pasta;
  tests::PtySilenciosa muda;
  pasta.mapeia("COM1=sim\nCOM2=" + muda.caminho + " 9600 8N1 timeout=3000\n");
  server::ServicoBalanca servico({pasta / "estado", std::filesystem::path(GRAVEX_BIN_DIR) / "libGravex.so", {}});
  servico.preparaBalanca();
  const auto simulada = NS_IBalanca::EmpacotaConfiguracao(0, 0, 0);
  const auto daMuda = NS_IBalanca::EmpacotaConfiguracao(1, 0, 0);

  servico.alteraConfiguracao(simulada);
  const auto lida = servico.leSemEsperar();
  ASSERT_TRUE(lida);
  EXPECT_EQ(lida->resultado, server::ResultadoLeitura::Peso);
  EXPECT_EQ(lida->porta, "COM1");
  servico.alteraConfiguracao(daMuda);
  EXPECT_FALSE(servico.leSemEsperar()) << "a device is read only where waiting is allowed";

  std::atomic<bool> terminou{false};
  std::thread fioDaBalanca([&] {
    EXPECT_NE(servico.le().resultado, server::ResultadoLeitura::Peso);
    terminou = true;
  });
  // The silent scale is asked for its weight: its reading holds the library.
  pollfd p{muda.mestre, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  servico.alteraConfiguracao(simulada);
  EXPECT_FALSE(servico.leSemEsperar());
  EXPECT_FALSE(terminou) << "gave up at once, not after the silent reading";
  fioDaBalanca.join();
  EXPECT_TRUE(servico.leSemEsperar()) << "the library free again";
}

}  // namespace
