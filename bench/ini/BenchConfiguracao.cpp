// GravexMerak's settings file on a hand-kept file of 100 lines: the reads of
// FormShow (URL and three positions) and one GravaConfiguracaoLocal (three
// atomic replacements, each flushed to disk), both against a goal of 2 ms.
// Run: build/bench/bench_configuracao --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// The counter "x_meta" is the measured time divided by the 2 ms goal.
// Each write is flushed to disk before its rename (a crash must never leave a
// torn settings file), so the wall time of GravaConfiguracaoLocal follows the
// disk: GravaConfiguracaoLocalNaMemoria runs the same three writes in
// /dev/shm, where the flush is free, and the ratio of the two is its cost.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/ArquivoIni.h"
#include "tester/Principal.h"

namespace {

constexpr double kMetaMs = 2.0;

class SemCaixas : public platform::Mensagens {
 public:
  void mostra(const platform::Caixa&) override { std::abort(); }
};

// 100 lines: comments, other sections, and the tester's section last.
std::string arquivoDeCemLinhas() {
  std::string texto = "; GravexMerak settings, kept by hand\r\n";
  int linhas = 1;
  for (int s = 0; linhas < 94; ++s) {
    texto += "[Outra" + std::to_string(s) + "]\r\n";
    ++linhas;
    for (int k = 0; k < 8 && linhas < 94; ++k, ++linhas)
      texto += "Chave" + std::to_string(k) + " = valor de exemplo " + std::to_string(k) + "\r\n";
  }
  texto += "\r\n[Configuracao]\r\nURL=http://127.0.0.1:8080/soap/IBalanca\r\n";
  texto += "IPortaSerial=2\r\nIModeloBalanca=3\r\nIModoOperacao=1\r\n";
  return texto;  // 94 + 6 lines
}

struct Janela {
  // The folder on the disk, or on a memory file system where a flush to
  // disk costs nothing: the difference is the cost of the flush.
  explicit Janela(bool naMemoria = false)
      : pasta(naMemoria ? QString("/dev/shm/gravex-bench-XXXXXX") : QDir::tempPath() + "/gravex-bench-XXXXXX") {
    std::ofstream(pasta.filePath("GravexMerak.ini").toStdString(), std::ios::binary) << arquivoDeCemLinhas();
  }
  QTemporaryDir pasta;
  SemCaixas caixas;
  TFormPrincipal janela{AmbienteTestador{{caixas, "Gravexmerak"}, pasta.path().toStdString(),
                                          pasta.path().toStdString()}};
};

template <class Acao>
void mede(benchmark::State& state, Acao acao) {
  using Relogio = std::chrono::steady_clock;
  Relogio::duration total{};
  for (auto _ : state) {
    const auto inicio = Relogio::now();
    acao();
    total += Relogio::now() - inicio;
  }
  const double ms = std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(state.iterations());
  state.counters["ms"] = ms;
  state.counters["x_meta"] = ms / kMetaMs;
}

void FormShow(benchmark::State& state) {
  Janela j;
  mede(state, [&] { j.janela.FormShow(); });
  if (j.janela.findChild<QComboBox*>("ComboBoxModeloBalanca")->currentIndex() != 3) state.SkipWithError("file not read");
}
BENCHMARK(FormShow)->Unit(benchmark::kMicrosecond);

// A pick in Local mode runs GravaConfiguracaoLocal on its own settings object.
void GravaConfiguracaoLocal(benchmark::State& state) {
  Janela j;
  j.janela.FormShow();
  mede(state, [&] { j.janela.ComboBoxConfiguracaoChange(); });
}
BENCHMARK(GravaConfiguracaoLocal)->Unit(benchmark::kMicrosecond);

void GravaConfiguracaoLocalNaMemoria(benchmark::State& state) {
  Janela j(true);
  if (!j.pasta.isValid()) return state.SkipWithError("no /dev/shm");
  j.janela.FormShow();
  mede(state, [&] { j.janela.ComboBoxConfiguracaoChange(); });
}
BENCHMARK(GravaConfiguracaoLocalNaMemoria)->Unit(benchmark::kMicrosecond);

// One key read on its own: the file is read afresh for every key.
void UmaLeituraDeChave(benchmark::State& state) {
  Janela j;
  const platform::ArquivoIni ini(j.pasta.path().toStdString(), "GravexMerak.ini");
  mede(state, [&] { benchmark::DoNotOptimize(ini.leInteiro("Configuracao", "IModoOperacao", 0)); });
}
BENCHMARK(UmaLeituraDeChave)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
