// The owner of the readings: Gravex calls of the same moment share one
// reading, and never one that had begun before they came; watchers of the
// beat share its readings and its one count.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>
#include <vector>

#include <poll.h>

#include "server/Leituras.h"
#include "server/Metricas.h"
#include "server/LeitorDeBalanca.h"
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
  leituras.adiciona({}, {[&] { return balanca.le(); }});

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
  leituras.configurada([] { return std::string("COM1"); }, [&](const std::string&) {
    return server::Leituras::Fonte{[&] {
                                     LeituraTomada l;
                                     l.peso = "do fio da balança " + std::to_string(++pelaBalanca);
                                     return l;
                                   },
                                   [&]() -> std::optional<LeituraTomada> {
                                     if (!semEspera) return std::nullopt;
                                     LeituraTomada l;
                                     l.peso = "na hora";
                                     return l;
                                   },
                                   {}};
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
  leituras.adiciona({}, {[&] {
    LeituraTomada l;
    l.peso = std::to_string(++lidas);
    return l;
  }});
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
  // One reader of the library's own state for both ports, as the service
  // reads through a library without instances.
  server::LeitorDeBalanca leitor([] {
    return platform::BalancaLocal::vincula(std::filesystem::path(GRAVEX_BIN_DIR) / "libGravex.so", {});
  });
  leitor.prepara();

  const auto lida = leitor.leSemEsperar("COM1", 0, 0);
  ASSERT_TRUE(lida);
  EXPECT_EQ(lida->resultado, server::ResultadoLeitura::Peso);
  EXPECT_EQ(lida->porta, "COM1");
  EXPECT_FALSE(leitor.leSemEsperar("COM2", 0, 0)) << "a device is read only where waiting is allowed";

  std::atomic<bool> terminou{false};
  std::thread fioDaBalanca([&] {
    EXPECT_NE(leitor.le("COM2", 0, 0).resultado, server::ResultadoLeitura::Peso);
    terminou = true;
  });
  // The silent scale is asked for its weight: its reading holds the library.
  pollfd p{muda.mestre, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  EXPECT_FALSE(leitor.leSemEsperar("COM1", 0, 0));
  EXPECT_FALSE(terminou) << "gave up at once, not after the silent reading";
  fioDaBalanca.join();
  EXPECT_TRUE(leitor.leSemEsperar("COM1", 0, 0)) << "the library free again";
}

// Readings without waiting that never stop (every connection reading the
// simulated scale) do not keep a use that may wait from its turn: from the
// moment it waits, they give way.
TEST(LeituraSemEspera, NaoPassamNaFrenteDeQuemPodeEsperar) {
  tests::PastaTemporaria pasta;
  pasta.mapeia("COM1=sim\n");
  server::BibliotecaDeBalancas biblioteca(std::filesystem::path(GRAVEX_BIN_DIR) / "libGravex.so", {});
  biblioteca.prepara();
  const auto leitor = biblioteca.leitorNovo();
  std::atomic<bool> parar{false};
  std::atomic<int> lidas{0};
  std::vector<std::thread> leitores;
  for (int i = 0; i < 4; ++i)
    leitores.emplace_back([&] {
      const auto fim = std::chrono::steady_clock::now() + 20s;
      while (!parar && std::chrono::steady_clock::now() < fim)
        if (leitor->leSemEsperar("COM1", 0, 0)) ++lidas;
    });
  const auto prazo = std::chrono::steady_clock::now() + 10s;
  while (lidas < 1000 && std::chrono::steady_clock::now() < prazo) std::this_thread::sleep_for(1ms);
  const bool lendo = lidas >= 1000;
  for (int vez = 0; lendo && vez < 20; ++vez) {
    const auto inicio = std::chrono::steady_clock::now();
    leitor->prepara();
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 1s) << "turn " << vez;
  }
  parar = true;
  for (auto& t : leitores) t.join();
  EXPECT_TRUE(lendo) << "the readers read " << lidas << " times in 10 s";
}

}  // namespace

namespace {

// A reading of `porta` with a weight, numbered by the reader.
server::Leituras::Leitor leitorDe(std::string porta, std::atomic<int>& lidas) {
  return [porta, &lidas] {
    LeituraTomada l;
    l.porta = porta;
    l.resultado = server::ResultadoLeitura::Peso;
    l.peso = porta + " " + std::to_string(++lidas);
    return l;
  };
}

std::shared_ptr<const LeituraTomada> pedeEEspera(server::Leituras& leituras, std::string_view chave) {
  auto promessa = std::make_shared<std::promise<std::shared_ptr<const LeituraTomada>>>();
  auto futuro = promessa->get_future();
  leituras.pede([promessa](std::shared_ptr<const LeituraTomada> l) { promessa->set_value(std::move(l)); }, false,
                chave);
  if (futuro.wait_for(10s) != std::future_status::ready) return nullptr;
  return futuro.get();
}

// The configured scale is the scale of the port the word names at the
// moment: one of several scales' when it reads that port (never opened a
// second time, each reading counted once), else that port's own, made the
// first time it is asked for and kept. A watcher of it follows the word.
TEST(Leituras, AConfiguradaEhAPortaQueAPalavraNomeiaAgora) {
  server::Metricas metricas;
  std::atomic<int> daTres{0}, daCinco{0};
  std::mutex guarda;
  std::string porta = "COM3";
  std::vector<std::string> feitas;
  server::Leituras leituras(metricas);
  leituras.adicionaPorta(3, {leitorDe("COM3", daTres)}, std::chrono::hours(1));
  leituras.configurada(
      [&] {
        std::lock_guard trava(guarda);
        return porta;
      },
      [&](const std::string& qual) {
        feitas.push_back(qual);
        return server::Leituras::Fonte{leitorDe(qual, daCinco)};
      });
  EXPECT_EQ(leituras.portas(), std::vector<int>{3});

  for (const std::string_view chave : {"COM3", ""}) {
    const auto l = pedeEEspera(leituras, chave);
    ASSERT_TRUE(l) << chave;
    EXPECT_EQ(l->porta, "COM3") << chave;
  }
  EXPECT_TRUE(feitas.empty()) << "a second scale made for COM3";

  std::mutex guardaVistas;
  std::vector<std::string> vistas;
  const auto inscricao = leituras.inscreve(20ms, [&](std::shared_ptr<const LeituraTomada> l) {
    std::lock_guard trava(guardaVistas);
    vistas.push_back(l->porta);
  });
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard trava(guardaVistas);
      if (!vistas.empty()) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  {
    std::lock_guard trava(guarda);
    porta = "COM5";
  }
  const auto cinco = pedeEEspera(leituras, "");
  ASSERT_TRUE(cinco);
  EXPECT_EQ(cinco->peso, "COM5 1");
  ASSERT_TRUE(pedeEEspera(leituras, ""));
  EXPECT_EQ(feitas, std::vector<std::string>{"COM5"}) << "made once, then kept";
  EXPECT_EQ(leituras.ultima(), leituras.ultima("COM5"));
  // The watcher moves to COM5 with the word.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard trava(guardaVistas);
      if (!vistas.empty() && vistas.back() == "COM5") break;
    }
    std::this_thread::sleep_for(10ms);
  }
  {
    std::lock_guard trava(guardaVistas);
    ASSERT_FALSE(vistas.empty());
    EXPECT_EQ(vistas.front(), "COM3");
    EXPECT_EQ(vistas.back(), "COM5");
  }
  leituras.cancela(inscricao);
  leituras.para();

  // Every reading of COM3 counted once, though two keys handed them out.
  const auto texto = metricas.texto({});
  const std::string serie = "gravex_readings_total{port=\"COM3\",outcome=\"weight\"} " + std::to_string(daTres);
  EXPECT_NE(texto.find(serie), std::string::npos) << serie << "\n" << texto;
}

// Scales made on demand for the ports the word names are bounded: past the
// bound a reading of a new port fails at once, rather than a thread more.
TEST(Leituras, AsFeitasSobDemandaTemLimite) {
  server::Metricas metricas;
  std::atomic<int> lidas{0}, porta{1};
  server::Leituras leituras(metricas);
  leituras.configurada([&] { return "COM" + std::to_string(porta.load()); },
                       [&](const std::string& qual) { return server::Leituras::Fonte{leitorDe(qual, lidas)}; });
  for (size_t i = 1; i <= server::Leituras::kMaxSobDemanda; ++i) {
    porta = static_cast<int>(i);
    const auto l = pedeEEspera(leituras, "");
    ASSERT_TRUE(l);
    EXPECT_EQ(l->porta, "COM" + std::to_string(i));
    EXPECT_EQ(l->erro, "");
  }
  porta = static_cast<int>(server::Leituras::kMaxSobDemanda) + 1;
  const auto alem = pedeEEspera(leituras, "");
  ASSERT_TRUE(alem);
  EXPECT_NE(alem->erro.find("at most"), std::string::npos) << alem->erro;
  porta = 1;
  EXPECT_EQ(pedeEEspera(leituras, "")->erro, "") << "a port made before is still read";
  leituras.para();
}

// Tare and zero go to the scale's own thread, in turn with its readings;
// one asked for as the readings stop is answered, not sent.
TEST(Leituras, ComandosNaLinhaDaBalancaEOsPendentesRecusadosAoParar) {
  server::Metricas metricas;
  BalancaComPortao balanca;
  std::mutex guarda;
  std::vector<std::string> ordem;
  server::Leituras leituras(metricas);
  leituras.adicionaPorta(1,
                         {[&] {
                            auto l = balanca.le();
                            l.porta = "COM1";
                            std::lock_guard trava(guarda);
                            ordem.push_back(l.peso);
                            return l;
                          },
                          {},
                          {[](scale::ComandoDeBalanca c) { return c == scale::ComandoDeBalanca::Tara; },
                           [&](scale::ComandoDeBalanca c) {
                             std::lock_guard trava(guarda);
                             ordem.push_back(c == scale::ComandoDeBalanca::Tara ? "tara" : "zero");
                             return true;
                           }}},
                         std::chrono::hours(1));
  EXPECT_TRUE(leituras.temComando(1, scale::ComandoDeBalanca::Tara));
  EXPECT_FALSE(leituras.temComando(1, scale::ComandoDeBalanca::Zero));
  EXPECT_FALSE(leituras.temComando(2, scale::ComandoDeBalanca::Tara));

  // The beat's first reading is under way: the tare waits for it, and the
  // reading asked for after the tare comes after it.
  balanca.esperaComecar(1);
  std::promise<bool> tara;
  leituras.executa(1, scale::ComandoDeBalanca::Tara, [&](bool tomou) { tara.set_value(tomou); });
  auto depois = std::async(std::launch::async, [&] { return pedeEEspera(leituras, "COM1"); });
  balanca.libera();
  EXPECT_TRUE(tara.get_future().get());
  balanca.esperaComecar(2);
  balanca.libera();
  ASSERT_TRUE(depois.get());
  {
    std::lock_guard trava(guarda);
    EXPECT_EQ(ordem, (std::vector<std::string>{"leitura 1", "tara", "leitura 2"}));
  }

  // A port no scale reads takes nothing.
  std::promise<bool> alheia;
  leituras.executa(2, scale::ComandoDeBalanca::Tara, [&](bool tomou) { alheia.set_value(tomou); });
  EXPECT_FALSE(alheia.get_future().get());

  // A reading in progress as the service stops: the zero behind it is
  // refused, never sent, and still answered.
  auto terceira = std::async(std::launch::async, [&] { return pedeEEspera(leituras, "COM1"); });
  balanca.esperaComecar(3);
  std::promise<bool> zero;
  leituras.executa(1, scale::ComandoDeBalanca::Zero, [&](bool tomou) { zero.set_value(tomou); });
  auto parada = std::async(std::launch::async, [&] { leituras.para(); });
  // Stopping once no one may watch any more.
  for (int i = 0; i < 2000 && leituras.inscreve(std::chrono::hours(1), [](auto) {}, "COM1") != 0; ++i)
    std::this_thread::sleep_for(5ms);
  balanca.libera();
  parada.get();
  EXPECT_FALSE(zero.get_future().get());
  terceira.get();
  std::lock_guard trava(guarda);
  EXPECT_EQ(std::count(ordem.begin(), ordem.end(), "zero"), 0);
}

// A port that did not open says so in the shape every program reads: the
// state is known without a protocol.
TEST(Leituras, PortaQueNaoAbriuEhDesconectadaNaFormaComum) {
  LeituraTomada l;
  l.porta = "COM2";
  l.resultado = server::ResultadoLeitura::PortaFechada;
  l.erro = "COM2 did not open";
  EXPECT_EQ(server::formaComum(l).estado, "disconnected");
  l.resultado = server::ResultadoLeitura::Vazio;
  l.erro.clear();
  EXPECT_EQ(server::formaComum(l).estado, std::nullopt) << "no protocol, no state to tell";
  EXPECT_TRUE(l.conectada());
  // The port opened and its device went away during the reading: no more
  // connected than a port that did not open.
  GravexLeituraTipada caiu{};
  caiu.estado = GRAVEX_ESTADO_DESCONECTADA;
  l.tipada = caiu;
  EXPECT_FALSE(l.conectada());
}

// Whatever way a reading ends, the shape every program reads has a weight
// or says why not: never an empty weight beside a null error (a garbled
// line gave "weight":"" and "error":null).
TEST(Leituras, LeituraSemPesoTrazSeuMotivoNaFormaComum) {
  GravexLeituraTipada ilegivel{};
  ilegivel.estado = GRAVEX_ESTADO_ILEGIVEL;
  ilegivel.temValor = 0;
  struct Caso {
    server::ResultadoLeitura resultado;
    std::string peso, erro, motivo;
    std::optional<std::string> pesoEsperado, erroEsperado;
  } casos[] = {
      {server::ResultadoLeitura::Peso, "  1,250 kg", "", "", "  1,250 kg", std::nullopt},
      {server::ResultadoLeitura::Vazio, "", "", "a frame from COM2 never ended", std::nullopt,
       "a frame from COM2 never ended"},
      {server::ResultadoLeitura::Vazio, "", "", "", std::nullopt, "no answer from COM2"},
      {server::ResultadoLeitura::PortaFechada, "", "Could not open the serial port COM2", "no such device", std::nullopt,
       "Could not open the serial port COM2"},
      {server::ResultadoLeitura::Falhou, "", "the library failed", "", std::nullopt, "the library failed"},
  };
  for (const auto& caso : casos) {
    LeituraTomada l;
    l.porta = "COM2";
    l.resultado = caso.resultado;
    l.peso = caso.peso;
    l.erro = caso.erro;
    l.motivo = caso.motivo;
    if (caso.resultado == server::ResultadoLeitura::Vazio) l.tipada = ilegivel;
    const auto comum = server::formaComum(l);
    EXPECT_EQ(comum.peso, caso.pesoEsperado) << caso.motivo << caso.erro;
    EXPECT_EQ(comum.erro, caso.erroEsperado) << caso.motivo << caso.erro;
    // Every writer of the reading (the page, its events, MQTT) writes this.
    const auto texto = service::textoDaLeitura(comum);
    EXPECT_EQ(texto.find(R"("weight":"")"), std::string::npos) << texto;
    EXPECT_EQ(texto.find(R"("error":null)") == std::string::npos, !caso.pesoEsperado) << texto;
  }
}

}  // namespace
