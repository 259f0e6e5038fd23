// Several emulated scales at 9600 baud read at once, each as fast as its
// line allows (a beat of 0):
//  - one scale alone, then N together: readings per second in all beside
//    N x the one alone (goal >= 0.9);
//  - N with one of them silent (a pseudo-terminal nobody answers on): the
//    others' rate beside theirs in the N run (goal: changed by < 5 %).
// The two runs alternate for --rodadas rounds and the medians are compared,
// so that the machine's other load weighs on both alike.
//
//   bench_balancas [--escalas 8] [--segundos 20] [--rodadas 3]
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/LeitorDeBalanca.h"
#include "server/Leituras.h"
#include "tests/support/Emulador.h"
#include "tests/support/PastaTemporaria.h"

namespace {

using namespace server;
using namespace std::chrono;

// Readings with a weight per port over `segundos`, after a second to settle.
std::map<int, double> taxas(const std::vector<int>& portas, int segundos) {
  std::mutex guarda;
  std::map<int, long> contas;
  bool contando = false;
  Metricas metricas;
  Leituras leituras(metricas);
  BibliotecaDeBalancas biblioteca(GRAVEX_BIBLIOTECA, {});
  biblioteca.prepara();
  for (const int p : portas) {
    leituras.adicionaPorta(p, fonteDe(biblioteca.leitorNovo(), "COM" + std::to_string(p)), milliseconds(0));
    leituras.inscreve(
        milliseconds(0),
        [&, p](std::shared_ptr<const LeituraTomada> l) {
          std::lock_guard trava(guarda);
          if (contando && !l->peso.empty()) ++contas[p];
        },
        "COM" + std::to_string(p));
  }
  std::this_thread::sleep_for(seconds(1));
  {
    std::lock_guard trava(guarda);
    contando = true;
  }
  std::this_thread::sleep_for(seconds(segundos));
  leituras.para();
  std::lock_guard trava(guarda);
  contando = false;
  std::map<int, double> r;
  for (int p : portas) r[p] = static_cast<double>(contas[p]) / segundos;
  return r;
}

double soma(const std::map<int, double>& m, int semPorta = 0) {
  double s = 0;
  for (const auto& [p, t] : m)
    if (p != semPorta) s += t;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  int escalas = 8, segundos = 20, rodadas = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string o = argv[i];
    if (o == "--escalas") escalas = std::stoi(argv[i + 1]);
    else if (o == "--segundos") segundos = std::min(std::stoi(argv[i + 1]), 600);
    else if (o == "--rodadas") rodadas = std::clamp(std::stoi(argv[i + 1]), 1, 9);
  }
  tests::PastaTemporaria pasta;
  std::vector<std::unique_ptr<tests::Emulador>> emuladores;
  std::string mapa;
  std::vector<int> portas;
  for (int i = 1; i <= escalas; ++i) {
    emuladores.push_back(std::make_unique<tests::Emulador>(
        std::vector<std::string>{"--weight", "  12,345 kg", "--baud", "9600"}));
    mapa += "COM" + std::to_string(i) + "=" + emuladores.back()->caminho() + " 9600 8N1 timeout=1000\n";
    portas.push_back(i);
  }
  // The silent one: a pseudo-terminal whose other end nobody reads or writes.
  int mestre, escravo;
  char nome[256];
  termios t{};
  cfmakeraw(&t);
  if (openpty(&mestre, &escravo, nome, &t, nullptr) != 0) return 1;
  const int silenciosa = escalas + 1;
  mapa += "COM" + std::to_string(silenciosa) + "=" + nome + " 9600 8N1 timeout=1000\n";
  pasta.mapeia(mapa);

  auto comSilenciosa = portas;
  comSilenciosa.back() = silenciosa;  // the last scale replaced by the silent one
  std::vector<double> sozinhas, todas, antes, depois;
  for (int r = 0; r < rodadas; ++r) {
    sozinhas.push_back(taxas({1}, segundos).at(1));
    const auto n = taxas(portas, segundos);
    todas.push_back(soma(n));
    antes.push_back(soma(n, escalas));
    depois.push_back(soma(taxas(comSilenciosa, segundos), silenciosa));
    std::printf("round %d: one alone %.2f/s, %d in all %.2f/s, %d of them %.2f/s, the same beside a silent one %.2f/s\n",
                r + 1, sozinhas.back(), escalas, todas.back(), escalas - 1, antes.back(), depois.back());
  }
  auto mediana = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double r1 = mediana(sozinhas), rN = mediana(todas), a = mediana(antes), d = mediana(depois);
  std::printf("medians of %d rounds of %d s:\n", rodadas, segundos);
  std::printf("one scale alone: %.2f readings/s\n", r1);
  std::printf("%d scales: %.2f readings/s in all = %.3f x %d x one alone (goal >= 0.9)\n", escalas, rN,
              rN / (escalas * r1), escalas);
  std::printf("%d answering beside a silent one: %.2f readings/s, %.2f without it: changed by %+.2f %% (goal < 5 %%)\n",
              escalas - 1, d, a, 100.0 * (d - a) / a);
  close(mestre);
  close(escravo);
  return 0;
}
