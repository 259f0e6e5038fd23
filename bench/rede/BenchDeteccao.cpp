// gravex detect's time over the grid of habits × protocols × baud rates:
// the emulator at each baud rate (1200 to 115200) speaking each protocol on
// its pty, plain and with each habit of real scales that applies to that
// protocol (--habit), found by the same sweep `gravex detect` runs. Each
// cell printed with its time, its ratio to the physical floor (one request
// and one frame on the wire at that baud rate) and how many settings were
// tried; then the median, the worst, the false finds (a setting or
// protocol reported that is not the emulator's), the ones missed, and the
// time a silent port takes to be given up.
// Goals: median ≤ 2 s, worst ≤ 20 s, 0 false finds, 0 missed, silent ≤ 5 s.
// Usage: bench_deteccao [--habit H[,H...]] [PROTOCOL...]
//   (default: every protocol detect tries, plain and with every habit)
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "gravexlib/Deteccao.h"
#include "gravexlib/Serial.h"
#include "gravexlib/emulador/Habitos.h"
#include "tests/support/Emulador.h"

namespace {

using namespace std::chrono;

// The emulator's frame for each protocol is at most this long; the floor
// takes the request and this frame at 10 bits a byte.
constexpr int kQuadro = 18;

double segundosEmPortaMuda() {
  int mestre = -1, escravo = -1;
  char nome[128];
  if (openpty(&mestre, &escravo, nome, nullptr, nullptr) != 0) return -1;
  auto canal = gravexlib::CanalSerial::abre(nome, {});
  const auto inicio = steady_clock::now();
  gravexlib::detecta(*canal, {});
  const double s = duration<double>(steady_clock::now() - inicio).count();
  canal.reset();
  close(escravo);
  close(mestre);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> nomes;
  std::vector<std::optional<emulador::Habito>> habitos{std::nullopt};
  bool habitosDados = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--habit" && i + 1 < argc) {
      const auto h = emulador::habitosDe(argv[++i]);
      if (!h) {
        std::fprintf(stderr, "habits: %s\n", emulador::nomesDosHabitos().c_str());
        return 2;
      }
      habitos.clear();
      for (auto x : h->lista) habitos.emplace_back(x);
      habitosDados = true;
    } else {
      nomes.push_back(a);
    }
  }
  if (!habitosDados)
    for (const char* n : {"error-reply", "echo", "late", "xon", "on-change", "fast", "split", "checksum"})
      habitos.emplace_back(emulador::habitosDe(n)->lista.front());
  if (nomes.empty())
    for (const auto* p : gravexlib::protocolosATentar()) nomes.emplace_back(p->nome);
  const int bauds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
  std::vector<double> tempos;
  int falsos = 0, perdidos = 0;
  std::printf("%-11s %-11s %7s %9s %9s %7s %5s  %s\n", "habit", "protocol", "baud", "time s", "floor ms", "ratio",
              "tried", "found");
  for (const auto& habito : habitos) {
    for (const auto& nome : nomes) {
      const auto* protocolo = protocolos::protocoloPorNome(nome);
      if (!protocolo || (habito && !emulador::habitoSeAplica(*habito, *protocolo))) continue;
      for (int baud : bauds) {
        // A protocol without a request: the scale sends on its own, ten
        // times a second.
        std::vector<std::string> opcoes{"--baud", std::to_string(baud), "--protocol", nome};
        if (protocolo->pedidoPadrao.empty()) opcoes.insert(opcoes.end(), {"--mode", "1", "--every", "100"});
        if (habito) opcoes.insert(opcoes.end(), {"--habit", emulador::nomeDoHabito(*habito)});
        tests::Emulador emulador(opcoes);
        auto canal = gravexlib::CanalSerial::abre(emulador.caminho(), {});
        const auto inicio = steady_clock::now();
        const auto d = gravexlib::detecta(*canal, {});
        const double s = duration<double>(steady_clock::now() - inicio).count();
        const int pedido = static_cast<int>(protocolo->pedidoPadrao.size());
        // Unasked, the floor is a frame and the wait for the next one.
        const double piso = (pedido + kQuadro) * 10.0 / baud + (pedido == 0 ? 0.1 : 0);
        std::string achado = "nothing  MISSED";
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
        std::printf("%-11s %-11s %7d %9.2f %9.1f %7.0f %5zu  %s\n", habito ? emulador::nomeDoHabito(*habito) : "-",
                    nome.c_str(), baud, s, piso * 1000, s / piso, d.tentativas.size(), achado.c_str());
        std::fflush(stdout);
      }
    }
  }
  if (tempos.empty()) return 2;
  std::sort(tempos.begin(), tempos.end());
  const double mediana = tempos[tempos.size() / 2];
  const double muda = segundosEmPortaMuda();
  std::printf("cells %zu: median %.2f s (goal <= 2), worst %.2f s (goal <= 20), false finds %d (goal 0), "
              "missed %d (goal 0); a silent port given up in %.2f s (goal <= 5)\n",
              tempos.size(), mediana, tempos.back(), falsos, perdidos, muda);
  return mediana <= 2 && tempos.back() <= 20 && falsos == 0 && perdidos == 0 && muda <= 5 ? 0 : 1;
}
