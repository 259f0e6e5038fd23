// A reading over tcp:// on loopback beside the same reading on the pty: the
// emulator at 9600 baud on its pseudo-terminal, read by libGravex.so through
// the pty itself and through ser2net serving that pty raw on a loopback port,
// one after the other: ser2net as it comes (it holds what the device sends
// until two character times have passed without a byte, ~2-3 ms at 9600
// baud: its own packing delay), then with that delay off (what is left is
// our side of the network path). Goal: the latter ≤ 1.1 × pty per reading.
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
  // COM1 mapped to each path in turn, one at a time: ser2net holds the pty
  // while a client is on it, and sets it back when it lets go.
  const auto mede = [&](const std::string& destino, std::vector<double>& ms) {
    pasta.mapeia("COM1=" + destino + "\n");
    tests::Gravex gravex(GRAVEX_LIB);
    gravex.modo(0);
    if (gravex.abre("COM1") <= 0) {
      std::fprintf(stderr, "cannot open %s: %s\n", destino.c_str(), gravex.motivo().c_str());
      return false;
    }
    // Warm-up: five right readings in a row (ser2net's own look at the pty
    // as it starts may garble the first).
    for (int vez = 0, certas = 0; vez < 50 && certas < 5; ++vez) certas = gravex.le() == peso ? certas + 1 : 0;
    if (std::string lido; !tests::cronometraLeituras(gravex, leituras, peso, ms, lido)) {
      std::fprintf(stderr, "%s reading %zu gave \"%s\": %s\n", destino.c_str(), ms.size() - 1, lido.c_str(),
                   gravex.motivo().c_str());
      return false;
    }
    gravex.fecha();
    return true;
  };
  std::vector<double> ms[3];
  if (!mede(emulador.caminho() + " 9600 8N1", ms[0])) return 1;
  for (int i : {1, 2}) {
    tests::Ser2net servidor(pasta, emulador.caminho(), tests::Ser2net::Modo::Cru,
                            i == 1 ? tests::Ser2net::Envio::Agrupados : tests::Ser2net::Envio::Imediatos);
    if (!mede(servidor.endereco(), ms[i])) return 1;
  }
  const double pty = mediana(ms[0]), agrupado = mediana(ms[1]), direto = mediana(ms[2]);
  std::printf("mode-0 reading of \"%s\" at 9600 baud, %d readings each\n", peso.c_str(), leituras);
  std::printf("  pty                                       median %.2f ms\n", pty);
  std::printf("  tcp:// ser2net raw, its packing delay     median %.2f ms  (%.3f x pty)\n", agrupado, agrupado / pty);
  std::printf("  tcp:// ser2net raw, chardelay: false      median %.2f ms  (%.3f x pty, goal <= 1.1)\n", direto,
              direto / pty);
  return direto / pty <= 1.1 ? 0 : 1;
}
