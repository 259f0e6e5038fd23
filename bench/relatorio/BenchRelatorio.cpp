// The installation report of a 20-point run made offline: the run's JSON
// written and read back and its PDF drawn (in this process, with Qt already
// up), and the whole of 'gravex report RUN.json' as a process (Qt's start
// offscreen included), which a technician waits for.
// Run: build-bench/bench/bench_relatorio --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

#include "relatorio/Relatorio.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/support/Processo.h"
#include "verificacao/ArquivoDoEnsaio.h"

namespace {

using namespace verificacao;

// A class III scale's 18 proposed points and two more at Max/2: 20, as
// found and as left, with a frame for each reading.
Ensaio ensaioDe20Pontos() {
  Ensaio e;
  e.estabelecimento = "Açougue Central";
  e.tecnico = "Ana";
  e.data = "2026-12-18T04:00:00Z";
  e.porta = "COM1";
  e.mapeamento = "COM1=/dev/ttyUSB0 9600 8N1 protocol=command";
  e.instrumento.classe = Classe::III;
  e.instrumento.e = {5, 3};
  e.instrumento.maximo = {15000, 3};
  e.instrumento.minimo = {100, 3};
  auto pontos = pontosPropostos(e.instrumento);
  pontos.push_back({Prova::Carga, 0, {7500, 3}});
  pontos.push_back({Prova::Descarga, 0, {7500, 3}});
  std::vector<Medicao> m;
  for (const Ponto& p : pontos) {
    m.push_back(julga(p, {p.carga.numero + 5, p.carga.casas}, e.instrumento, e.ocasiao));
    e.quadros.push_back({e.data, "5320532020202031352e303130206b670d0a", protocolos::textoDoDecimal(p.carga) + " kg"});
  }
  e.comoEncontrada = fechaRodada(m);
  e.comoDeixada = fechaRodada(m);
  return e;
}

void RelatorioNoProcesso(benchmark::State& state) {
  relatorio::AmbienteGrafico ambiente;
  tests::PastaTemporaria pasta;
  const Ensaio ensaio = ensaioDe20Pontos();
  for (auto _ : state) {
    const std::string json = textoDoEnsaio(ensaio);
    relatorio::escrevePdf(ensaioDoTexto(json), json, pasta / "run.pdf");
  }
}
BENCHMARK(RelatorioNoProcesso)->Unit(benchmark::kMillisecond);

void GravexReport(benchmark::State& state) {
  tests::PastaTemporaria pasta;
  std::ofstream(pasta / "run.json") << textoDoEnsaio(ensaioDe20Pontos());
  for (auto _ : state) {
    tests::Processo p(GRAVEX_CLI, {"report", (pasta / "run.json").string()}, {{"QT_QPA_PLATFORM", "offscreen"}});
    p.restoDaSaida();
    if (p.espera() != 0) state.SkipWithError("gravex report failed");
  }
}
BENCHMARK(GravexReport)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
