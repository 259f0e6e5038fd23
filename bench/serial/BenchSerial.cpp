// Figures of the serial backend against gravex-scale-emulator at 9600 baud:
//  1. one mode-0 reading (ENQ out, frame back) beside the time its bytes take
//     on the wire at 10 bits a byte;
//  2. the CPU a mode-1 reading uses while it waits 5 seconds for a frame
//     that never comes.
// Usage: bench_serial [readings]   (default 200)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/Emulador.h"
#include "tests/support/BibliotecaGravex.h"
#include "tests/support/PastaTemporaria.h"

namespace {

using namespace std::chrono;

double segundosDeCPU() {
  rusage uso{};
  getrusage(RUSAGE_SELF, &uso);
  return uso.ru_utime.tv_sec + uso.ru_stime.tv_sec +
         (uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1e6;
}

int leituraModo0(int leituras) {
  const std::string peso = "  12.345 kg";
  tests::PastaTemporaria pasta;
  tests::Emulador emulador({"--weight", peso, "--baud", "9600"});
  pasta.mapeia("COM1=" + emulador.caminho() + " 9600 8N1\n");
  tests::Gravex gravex(GRAVEX_LIB);
  gravex.modo(0);
  if (gravex.abre("COM1") <= 0) {
    std::fprintf(stderr, "cannot open the emulator's port: %s\n", gravex.motivo().c_str());
    return 1;
  }
  gravex.le();  // warm-up
  std::vector<double> ms;
  if (std::string lido; !tests::cronometraLeituras(gravex, leituras, peso, ms, lido)) {
    std::fprintf(stderr, "reading %zu gave \"%s\"\n", ms.size() - 1, lido.c_str());
    return 1;
  }
  gravex.fecha();
  std::sort(ms.begin(), ms.end());
  const double fio = (1 + peso.size() + 2) * 10.0 / 9600 * 1000;  // ENQ + STX text ETX
  const double mediana = ms[ms.size() / 2];
  const double p95 = ms[ms.size() * 95 / 100];
  std::printf("mode-0 reading at 9600 baud, %d readings of \"%s\"\n", leituras, peso.c_str());
  std::printf("  wire time (ENQ + %zu-byte frame, 10 bits/byte): %.2f ms\n", peso.size() + 2, fio);
  std::printf("  reading: median %.2f ms, p95 %.2f ms, max %.2f ms\n", mediana, p95, ms.back());
  std::printf("  ratio median/wire: %.3f (goal <= 1.2)   ratio p95/wire: %.3f\n",
              mediana / fio, p95 / fio);
  return 0;
}

int esperaModo1() {
  tests::PastaTemporaria pasta;
  tests::Emulador emulador({"--mode", "1", "--behaviour", "silent", "--baud", "9600"});
  pasta.mapeia("COM1=" + emulador.caminho() + " 9600 8N1\n");  // default timeout: 5 s in mode 1
  tests::Gravex gravex(GRAVEX_LIB);
  gravex.modo(1);
  if (gravex.abre("COM1") <= 0) {
    std::fprintf(stderr, "cannot open the emulator's port: %s\n", gravex.motivo().c_str());
    return 1;
  }
  const double cpu0 = segundosDeCPU();
  const auto inicio = steady_clock::now();
  const std::string lido = gravex.le();
  const double parede = duration<double>(steady_clock::now() - inicio).count();
  const double cpu = segundosDeCPU() - cpu0;
  gravex.fecha();
  std::printf("mode-1 wait for a silent scale (default timeout)\n");
  std::printf("  waited %.3f s, returned \"%s\", CPU %.3f ms (%.4f%% of one core)\n", parede,
              lido.c_str(), cpu * 1000, 100 * cpu / parede);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int leituras = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  if (const int r = leituraModo0(leituras)) return r;
  return esperaModo1();
}
