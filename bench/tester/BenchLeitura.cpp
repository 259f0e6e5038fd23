// One Local reading in GravexMerak's window against the simulated scale
// (bind the library, five calls, release), beside a click that reads nothing.
// Run: build/bench/bench_leitura_local --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>

#include "Principal.h"

namespace {

class SemCaixas : public plataforma::Mensagens {
 public:
  void mostra(const plataforma::Caixa&) override { std::abort(); }
};

struct Janela {
  QTemporaryDir pasta;
  SemCaixas caixas;
  TFormPrincipal janela{AmbienteTestador{{caixas, "Gravexmerak"}, GRAVEX_BIN_DIR,
                                          pasta.filePath("config").toStdString()}};
  Janela(int porta) {
    janela.findChild<QComboBox*>("ComboBoxPortaSerial")->setCurrentIndex(porta);
    janela.findChild<QComboBox*>("ComboBoxModeloBalanca")->setCurrentIndex(0);
    janela.findChild<QComboBox*>("ComboBoxModoOperacao")->setCurrentIndex(0);
  }
};

void LeituraLocal(benchmark::State& state) {
  Janela j(0);
  for (auto _ : state) j.janela.BitBtnLerPesoClick();
}
BENCHMARK(LeituraLocal)->Unit(benchmark::kMicrosecond);

void CliqueVazio(benchmark::State& state) {
  Janela j(-1);  // port list without selection: the click reads nothing
  for (auto _ : state) j.janela.BitBtnLerPesoClick();
}
BENCHMARK(CliqueVazio)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The simulated scale on every port, whatever the library's default mapping.
  const char* mapa = "/tmp/gravex-bench-sim.conf";
  std::ofstream(mapa) << "COM1=sim\n";
  setenv("GRAVEX_CONF", mapa, 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
