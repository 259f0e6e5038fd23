// gravex detect's time over the matrix of baud rates × protocols: the
// emulator at each baud rate (1200 to 115200) speaking each protocol on its
// pty, found by the same sweep `gravex detect` runs. Each cell printed with
// its time, its ratio to the physical floor (one request and one frame on
// the wire at that baud rate) and how many settings were tried; then the
// median, the worst and the false finds (a setting or protocol reported
// that is not the emulator's).
// Goals: median ≤ 3 s, worst ≤ 20 s, 0 false finds.
// Usage: bench_deteccao [PROTOCOL...]   (default: every protocol detect tries)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "gravexlib/Deteccao.h"
#include "gravexlib/Serial.h"
#include "tests/support/Emulador.h"

namespace {

using namespace std::chrono;

// The emulator's frame for each protocol is at most this long; the floor
// takes the request and this frame at 10 bits a byte.
constexpr int kQuadro = 18;

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> nomes;
  for (int i = 1; i < argc; ++i) nomes.emplace_back(argv[i]);
  if (nomes.empty())
    for (const auto* p : gravexlib::protocolosATentar()) nomes.emplace_back(p->nome);
  const int bauds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
  std::vector<double> tempos;
  int falsos = 0, perdidos = 0;
  std::printf("%-11s %7s %9s %9s %7s %5s  %s\n", "protocol", "baud", "time s", "floor ms", "ratio", "tried", "found");
  for (const auto& nome : nomes) {
    const auto* protocolo = protocolos::protocoloPorNome(nome);
    for (int baud : bauds) {
      // A protocol without a request: the scale sends on its own, ten times
      // a second.
      std::vector<std::string> opcoes{"--baud", std::to_string(baud), "--protocol", nome};
      if (protocolo->pedidoPadrao.empty()) opcoes.insert(opcoes.end(), {"--mode", "1", "--every", "100"});
      tests::Emulador emulador(opcoes);
      auto canal = gravexlib::CanalSerial::abre(emulador.caminho(), {});
      const auto inicio = steady_clock::now();
      const auto d = gravexlib::detecta(*canal, {});
      const double s = duration<double>(steady_clock::now() - inicio).count();
      const int pedido = static_cast<int>(protocolo->pedidoPadrao.size());
      // Unasked, the floor is a frame and the wait for the next one.
      const double piso = (pedido + kQuadro) * 10.0 / baud + (pedido == 0 ? 0.1 : 0);
      std::string achado = "nothing";
      if (d.linha) {
        achado = std::to_string(d.linha->baud) + " " + std::string(d.protocolo->nome);
        if (d.linha->baud != baud || d.protocolo->nome != nome) {
          ++falsos;
          achado += "  FALSE";
        }
      } else {
        ++perdidos;
      }
      tempos.push_back(s);
      std::printf("%-11s %7d %9.2f %9.1f %7.0f %5zu  %s\n", nome.c_str(), baud, s, piso * 1000, s / piso,
                  d.tentativas.size(), achado.c_str());
      std::fflush(stdout);
    }
  }
  std::sort(tempos.begin(), tempos.end());
  const double mediana = tempos[tempos.size() / 2];
  std::printf("cells %zu: median %.2f s (goal <= 3), worst %.2f s (goal <= 20), false finds %d (goal 0), not found %d\n",
              tempos.size(), mediana, tempos.back(), falsos, perdidos);
  return mediana <= 3 && tempos.back() <= 20 && falsos == 0 && perdidos == 0 ? 0 : 1;
}
