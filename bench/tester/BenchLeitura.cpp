// GravexMerak's "Ler Peso": one Local reading against the simulated scale
// (bind the library, five calls, release), beside a click that reads nothing;
// and one Remote reading against a loopback service, beside the SOAP client's
// bare round trip to the same service.
// Run: build/bench/bench_leitura_local --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <cstdlib>

#include "service/IBalanca.h"
#include "tester/Principal.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/support/ServidorSoapTeste.h"

namespace {

class SemCaixas : public platform::Mensagens {
 public:
  void mostra(const platform::Caixa&) override { std::abort(); }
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

tests::ServidorSoapTeste& servico() {
  static tests::ServidorSoapTeste s(false);  // no recording relay: one hop, as a real service
  return s;
}

void LeituraRemota(benchmark::State& state) {
  Janela j(0);
  j.janela.findChild<QLineEdit*>("EditURL")->setText(QString::fromStdString(servico().Url()));
  j.janela.findChild<QComboBox*>("ComboBoxConexao")->setCurrentIndex(1);
  j.janela.ComboBoxConexaoChange();  // connects
  auto* peso = j.janela.findChild<QLabel*>("StaticTextPesoLido");
  for (auto _ : state) {
    j.janela.BitBtnLerPesoClick();
    if (peso->text().isEmpty()) state.SkipWithError("no weight shown");
  }
}
BENCHMARK(LeituraRemota)->Unit(benchmark::kMicrosecond);

void GravexDireto(benchmark::State& state) {
  service::THTTPRIO rio;
  rio.defineUrl(servico().Url());
  service::ReferenciaContada<NS_IBalanca::IBalanca> balanca;
  rio.QueryInterface(balanca);
  for (auto _ : state) benchmark::DoNotOptimize(balanca->Gravex());
}
BENCHMARK(GravexDireto)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The simulated scale on every port, whatever the library's default mapping.
  const tests::PastaTemporaria pasta;
  pasta.mapeia("COM1=sim\n");
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  NS_IBalanca::registraIBalanca();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
