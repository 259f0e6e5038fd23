// The record store's figures, in a folder of its own under TMPDIR:
//   bench_registros [RECORDS]   (default 1000000)
// one weighing stored and read back (p50, p99) with full sync; weighings a
// second from 16 clients (group commit, each answered once durable); the
// store filled to RECORDS by 256 clients; verify of the whole chain; bytes
// on disk per record, and for 5 million.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "registros/Armazem.h"

namespace {

using Relogio = std::chrono::steady_clock;

registros::Registro pesagem(int64_t i) {
  registros::Registro r;
  r.porta = "COM" + std::to_string(1 + i % 8);
  r.balanca = "dock " + std::to_string(i % 8);
  r.bruto = registros::decimalDe(10000 + i % 50000, 3);
  r.tara = "0.340";
  r.liquido = registros::decimalDe(9660 + i % 50000, 3);
  r.unidade = "kg";
  r.casas = 3;
  r.estavel = true;
  r.quadros = "02202031322e33343020206b670d0a";
  r.usuario = "operator";
  r.referencia = "ticket " + std::to_string(i);
  return r;
}

double porSegundo(int64_t n, Relogio::duration d) { return n / std::chrono::duration<double>(d).count(); }

void clientes(registros::Armazem& a, int quantos, int64_t cada) {
  std::vector<std::thread> t;
  for (int c = 0; c < quantos; ++c)
    t.emplace_back([&a, c, cada] {
      for (int64_t i = 0; i < cada; ++i) a.grava(pesagem(c * cada + i));
    });
  for (auto& x : t) x.join();
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t total = argc > 1 ? std::atoll(argv[1]) : 1000000;
  const char* tmp = std::getenv("TMPDIR");
  std::string modelo = std::string(tmp && *tmp ? tmp : "/tmp") + "/gravex-bench-registros.XXXXXX";
  if (!mkdtemp(modelo.data())) return 1;
  const std::filesystem::path pasta = modelo;
  registros::OpcoesDoArmazem opcoes(pasta / "registros.db");
  {
    registros::Armazem a(opcoes);
    // One client: stored, durable, read back, answered.
    std::vector<double> ms;
    for (int i = 0; i < 500; ++i) {
      const auto t0 = Relogio::now();
      const auto r = a.grava(pesagem(i));
      const auto lido = a.le(r.id);
      if (!lido || !lido->integro) return 1;
      ms.push_back(std::chrono::duration<double, std::milli>(Relogio::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("one weighing stored and read back (500, full sync): p50 %.2f ms, p99 %.2f ms\n", ms[ms.size() / 2],
                ms[ms.size() * 99 / 100]);
    // 16 clients at once.
    auto t0 = Relogio::now();
    clientes(a, 16, 500);
    std::printf("16 clients, 8000 weighings: %.0f weighings/s\n", porSegundo(8000, Relogio::now() - t0));
    // Filled to `total` by many clients (bigger transactions).
    const int64_t faltam = std::max<int64_t>(0, total - a.quantos());
    t0 = Relogio::now();
    clientes(a, 256, faltam / 256);
    std::printf("filled to %lld records by 256 clients: %.0f weighings/s\n",
                static_cast<long long>(a.quantos()), porSegundo(faltam, Relogio::now() - t0));
  }
  const auto leitor = registros::Armazem::paraLer(opcoes);
  const auto t0 = Relogio::now();
  const std::clock_t c0 = std::clock();
  const auto relatorio = leitor->verifica();
  const double s = std::chrono::duration<double>(Relogio::now() - t0).count();
  const double cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
  std::printf("verify %lld records: %.2f s (%.2f s of CPU) (%s)\n", static_cast<long long>(relatorio.lidos), s, cpu,
              relatorio.integro() ? "holds" : "DOES NOT HOLD");
  uintmax_t bytes = 0;
  for (const auto& e : std::filesystem::directory_iterator(pasta))
    if (e.is_regular_file()) bytes += e.file_size();
  std::printf("on disk: %.1f MB, %.0f bytes a record, %.2f GB for 5 million\n", bytes / 1e6,
              static_cast<double>(bytes) / relatorio.lidos, static_cast<double>(bytes) / relatorio.lidos * 5e6 / 1e9);
  std::filesystem::remove_all(pasta);
  return relatorio.integro() ? 0 : 1;
}
