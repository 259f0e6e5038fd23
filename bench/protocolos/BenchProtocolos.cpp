// Figures of every scale protocol:
//  1. each reader's frames per second on one core (the reader alone);
//  2. wrong weights under noise: 10,000 weights per protocol, each sent
//     twice, with bits flipped at 1e-4 and 1e-3, counting readings that say
//     "ok" with a weight other than the one sent, each reader as a port sets
//     it (a valid weight waits for its twin where the framing cannot see a
//     change); 8N1 as a pty carries it, and 7E1 with the parity bit
//     modelled (a character whose parity fails reaches the program as NUL,
//     as Linux does with INPCK); and with confirm=2;
//  3. one mode-0 reading at 9600 baud through libGravex.so and the emulator
//     on a pty, beside the wire time of its request and frame.
// Usage: bench_protocolos [readings]   (default 100)
#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "gravexlib/Mapeamento.h"
#include "tests/support/BibliotecaGravex.h"
#include "tests/support/Emulador.h"
#include "tests/support/PastaTemporaria.h"

namespace {

using namespace std::chrono;
using protocolos::Estado;

struct Caso {
  const char* nome;
  std::string palavras;  // the words after protocol=
};

const std::vector<Caso> kCasos{
    {"enq5", "enq5"},           {"enq-priced", "enq-priced"}, {"continuous", "continuous request=05"},
    {"w-request", "w-request"}, {"command", "command"},       {"line", "line request=570D"},
    {"frame", "frame request=05 start=02 end=0D field=1-8 decimals=3 unit=kg"}, {"lf-status", "lf-status"},
};

protocolos::Configuracao configuracao(const std::string& palavras) {
  return gravexlib::interpretaMapeamento("X=/dev/x protocol=" + palavras + "\n", "").portas.at("X").protocolo;
}

protocolos::PesoEnviado peso(unsigned i) {
  protocolos::PesoEnviado p;
  p.peso = {static_cast<int64_t>(1000 + (i * 7919) % 49000), 3};
  return p;
}

void quadrosPorSegundo() {
  std::printf("1. frames per second, each reader alone on one core (10,000 frames, 64-byte pieces)\n");
  for (const auto& caso : kCasos) {
    const auto c = configuracao(caso.palavras);
    std::string fluxo;
    for (unsigned i = 0; i < 10000; ++i) fluxo += protocolos::quadroDe(c, peso(i));
    const auto& p = *c.protocolo;
    std::size_t lidas = 0;
    const auto inicio = steady_clock::now();
    int rodadas = 0;
    do {
      protocolos::Analisador a(p, c);
      for (std::size_t i = 0; i < fluxo.size(); i += 64) {
        a.recebe(std::string_view(fluxo).substr(i, 64));
        lidas += a.tomaLeituras().size();
      }
      ++rodadas;
    } while (steady_clock::now() - inicio < milliseconds(500));
    const double s = duration<double>(steady_clock::now() - inicio).count();
    std::printf("   %-11s %12.0f frames/s  (%zu bytes a frame)\n", caso.nome, lidas / s, fluxo.size() / 10000);
  }
}

// 7 data bits and an even parity bit, each flipped at `taxa`; a character
// whose parity fails comes as NUL.
char comParidade(char c, double taxa, std::mt19937& g) {
  std::bernoulli_distribution vira(taxa);
  unsigned dado = static_cast<unsigned char>(c) & 0x7F;
  unsigned paridade = __builtin_popcount(dado) & 1;
  for (int b = 0; b < 7; ++b)
    if (vira(g)) dado ^= 1u << b;
  if (vira(g)) paridade ^= 1;
  return (static_cast<unsigned>(__builtin_popcount(dado) & 1) == paridade) ? static_cast<char>(dado) : '\0';
}

bool errada(const protocolos::Leitura& l, const protocolos::PesoEnviado& enviado) {
  return !l.peso || l.peso->numero * 1000 / static_cast<int64_t>(std::pow(10, l.peso->casas)) != enviado.peso.numero ||
         l.unidade != "kg";
}

// The bound a framing allows on 8N1: of all the frame's single-bit flips
// (the errors of a low rate), how many a reader set as a port sets it takes
// as an ok weight other than the one sent; on average over 1,000 weights.
double virasQueEnganam(const protocolos::Configuracao& c) {
  const auto& p = *c.protocolo;
  std::size_t enganam = 0;
  const unsigned pesos = 1000;
  for (unsigned i = 0; i < pesos; ++i) {
    const auto enviado = peso(i);
    const std::string q = protocolos::quadroDe(c, enviado);
    for (std::size_t byte = 0; byte < q.size(); ++byte)
      for (int b = 0; b < 8; ++b) {
        std::string mudado = q;
        mudado[byte] = static_cast<char>(mudado[byte] ^ (1 << b));
        protocolos::Analisador a(p, c, 0, protocolos::confirmaPesoValido(p, false));
        a.recebe(mudado);
        a.silencio();
        for (const auto& l : a.tomaLeituras())
          if (l.estado == Estado::Ok && errada(l, enviado)) ++enganam;
      }
  }
  return static_cast<double>(enganam) / pesos;
}

void ruido() {
  std::printf("2. wrong weights under noise, 10,000 weights per protocol sent twice (ok readings whose weight differs;\n"
              "   bound: 20,000 x rate x the single-bit flips of a frame that give a wrong ok weight)\n");
  std::printf("   %-11s %-6s %9s %9s %9s %9s %9s %9s %9s\n", "protocol", "rate", "8N1 ok", "8N1 wrong", "bound",
              "7E1 ok", "7E1 wrong", "c2 ok", "confirm=2");
  for (const auto& caso : kCasos) {
    const double enganam = virasQueEnganam(configuracao(caso.palavras));
    for (const double taxa : {1e-4, 1e-3}) {
      std::size_t ok[3] = {}, errados[3] = {};
      for (int modo = 0; modo < 3; ++modo) {
        auto c = configuracao(caso.palavras);
        if (modo == 2) c.confirma = 2;
        std::mt19937 g(12345);
        std::bernoulli_distribution vira(taxa);
        const auto& p = *c.protocolo;
        protocolos::Analisador a(p, c, 0, protocolos::confirmaPesoValido(p, modo == 1));
        for (unsigned i = 0; i < 10000; ++i) {
          // Each weight sent twice in a row, as a scale asked twice does.
          const auto enviado = peso(i);
          for (int vez = 0; vez < 2; ++vez) {
            std::string q = protocolos::quadroDe(c, enviado);
            for (char& ch : q) {
              if (modo == 1) {
                ch = comParidade(ch, taxa, g);
              } else {
                for (int b = 0; b < 8; ++b)
                  if (vira(g)) ch = static_cast<char>(ch ^ (1 << b));
              }
            }
            a.recebe(q);
            a.silencio();
            for (const auto& l : a.tomaLeituras()) {
              if (l.estado != Estado::Ok) continue;
              ++ok[modo];
              if (errada(l, enviado)) ++errados[modo];
            }
          }
        }
      }
      std::printf("   %-11s %-6g %9zu %9zu %9.0f %9zu %9zu %9zu %9zu\n", caso.nome, taxa, ok[0], errados[0],
                  20000 * taxa * enganam, ok[1], errados[1], ok[2], errados[2]);
    }
  }
}

int tempoDeFio(int leituras) {
  std::printf("3. one mode-0 reading at 9600 baud through libGravex.so and the emulator on a pty (%d readings)\n",
              leituras);
  for (const auto& caso : kCasos) {
    const auto c = configuracao(caso.palavras);
    tests::PastaTemporaria pasta;
    tests::Emulador emulador({"--protocol", caso.palavras, "--weight", "12.345 kg", "--baud", "9600"});
    pasta.mapeia("COM1=" + emulador.caminho() + " 9600 8N1 protocol=" + caso.palavras + "\n");
    tests::Gravex gravex(GRAVEX_LIB);
    gravex.modo(0);
    if (gravex.abre("COM1") <= 0) {
      std::fprintf(stderr, "cannot open the emulator's port: %s\n", gravex.motivo().c_str());
      return 1;
    }
    gravex.le();  // warm-up
    std::vector<double> ms;
    if (std::string lido; !tests::cronometraLeituras(gravex, leituras, "12.345 kg", ms, lido)) {
      std::fprintf(stderr, "%s: reading %zu gave \"%s\" (%s)\n", caso.nome, ms.size() - 1, lido.c_str(),
                   gravex.motivo().c_str());
      return 1;
    }
    gravex.fecha();
    std::sort(ms.begin(), ms.end());
    protocolos::PesoEnviado p;
    p.peso = {12345, 3};
    // A weight that waits for its twin takes two requests and frames.
    const std::size_t vezes = protocolos::confirmaPesoValido(*c.protocolo, false) ? 2 : 1;
    const std::size_t bytes = vezes * (protocolos::pedidoDe(c).size() + protocolos::quadroDe(c, p).size());
    const double fio = bytes * 10.0 / 9600 * 1000;
    std::printf("   %-11s wire %5.2f ms (%2zu bytes)  median %6.2f ms  p95 %6.2f ms  ratio median/wire %.3f\n",
                caso.nome, fio, bytes, ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms[ms.size() / 2] / fio);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int leituras = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  quadrosPorSegundo();
  ruido();
  return tempoDeFio(leituras);
}
