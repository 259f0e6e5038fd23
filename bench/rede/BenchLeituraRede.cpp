// A reading over tcp:// on loopback beside the same reading on the pty: the
// emulator at 9600 baud on its pseudo-terminal, read by libGravex.so through
// the pty itself (COM1) and through ser2net serving that pty raw on a
// loopback port (COM2), turn by turn. Goal: tcp ≤ 1.1 × pty per reading.
// Usage: bench_leitura_rede [readings]   (default 200)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/BibliotecaGravex.h"
#include "tests/support/Emulador.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/support/Ser2net.h"

namespace {

using namespace std::chrono;

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int leituras = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const std::string peso = "  12.345 kg";
  tests::PastaTemporaria pasta;
  tests::Emulador emulador({"--weight", peso, "--baud", "9600"});
  tests::Ser2net servidor(pasta, emulador.caminho(), tests::Ser2net::Modo::Cru);
  pasta.mapeia("COM1=" + emulador.caminho() + " 9600 8N1\nCOM2=" + servidor.endereco() + "\n");
  std::vector<double> ms[2];
  // One port open at a time: ser2net holds the pty while a client is on it.
  for (int porta = 0; porta < 2; ++porta) {
    tests::Gravex gravex(GRAVEX_LIB);
    gravex.modo(0);
    const char* nome = porta == 0 ? "COM1" : "COM2";
    if (gravex.abre(nome) <= 0) {
      std::fprintf(stderr, "cannot open %s: %s\n", nome, gravex.motivo().c_str());
      return 1;
    }
    gravex.le();  // warm-up
    for (int i = 0; i < leituras; ++i) {
      const auto inicio = steady_clock::now();
      const std::string lido = gravex.le();
      ms[porta].push_back(duration<double, std::milli>(steady_clock::now() - inicio).count());
      if (lido != peso) {
        std::fprintf(stderr, "%s reading %d gave \"%s\": %s\n", nome, i, lido.c_str(), gravex.motivo().c_str());
        return 1;
      }
    }
    gravex.fecha();
  }
  const double pty = mediana(ms[0]), tcp = mediana(ms[1]);
  std::printf("mode-0 reading of \"%s\" at 9600 baud, %d readings each\n", peso.c_str(), leituras);
  std::printf("  pty            median %.2f ms\n", pty);
  std::printf("  tcp:// (ser2net raw on loopback) median %.2f ms\n", tcp);
  std::printf("  ratio tcp/pty: %.3f (goal <= 1.1)\n", tcp / pty);
  return tcp / pty <= 1.1 ? 0 : 1;
}
