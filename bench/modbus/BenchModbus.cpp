// Modbus TCP under a plant's polling: N clients (libmodbus's own client),
// each reading all six input registers of one unit H times a second for S
// seconds; answer times (median, p99, max), errors, and the server's CPU.
//
//   bench_modbus [--clientes 64] [--hz 10] [--segundos 60] [--unidades 8]
//                [--porta P --pid PID]
//
// With --porta, a running gravex-service --modbus (its process PID for the
// CPU); without, the Modbus server alone in a child process over fixed
// readings, so its CPU is its own.
#include <modbus.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/modbus/ServidorModbus.h"

namespace {

using namespace std::chrono;
using namespace server::modbus;

class FonteFixa : public FonteDeLeituras {
 public:
  explicit FonteFixa(int unidades) : unidades_(unidades), inicio_(steady_clock::now()) {}
  std::optional<LeituraModbus> ultima(int porta) const override {
    if (porta < 1 || porta > unidades_) return std::nullopt;
    return LeituraModbus{12345 * porta, 3, kEstavel, static_cast<uint16_t>(porta), inicio_};
  }
  bool temComando(int, Comando) const override { return false; }
  void executa(int, Comando, std::function<void(bool)> feito) override { feito(false); }

 private:
  int unidades_;
  steady_clock::time_point inicio_;
};

// CPU ticks (user + system) of a process so far.
long tiques(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), {});
  const auto fim = s.rfind(')');
  std::vector<std::string> campos;
  size_t i = fim + 2;
  while (i < s.size()) {
    const auto j = s.find(' ', i);
    campos.push_back(s.substr(i, j - i));
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return std::stol(campos.at(11)) + std::stol(campos.at(12));  // fields 14 and 15
}

long memoriaKiB(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string l; std::getline(f, l);)
    if (l.rfind("VmRSS:", 0) == 0) return std::stol(l.substr(6));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int clientes = 64, hz = 10, segundos = 60, unidades = 8, porta = 0;
  pid_t pid = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string o = argv[i];
    const int v = std::stoi(argv[i + 1]);
    if (o == "--clientes") clientes = v;
    else if (o == "--hz") hz = v;
    else if (o == "--segundos") segundos = std::min(v, 3600);
    else if (o == "--unidades") unidades = v;
    else if (o == "--porta") porta = v;
    else if (o == "--pid") pid = v;
    else return std::fprintf(stderr, "unknown option %s\n", o.c_str()), 2;
  }
  if (!porta) {
    int tubo[2];
    if (pipe(tubo) != 0) return 1;
    pid = fork();
    if (pid == 0) {
      FonteFixa fonte(unidades);
      OpcoesModbus o;
      o.endereco = {boost::asio::ip::address_v4::loopback(), 0};
      o.maxConexoesPorCliente = static_cast<size_t>(clientes);
      ServidorModbus servidor(o, fonte);
      const int p = servidor.endereco().port();
      if (write(tubo[1], &p, sizeof p) != sizeof p) _exit(1);
      pause();  // until the parent's SIGTERM
      _exit(0);
    }
    if (read(tubo[0], &porta, sizeof porta) != sizeof porta) return 1;
  }

  std::mutex guarda;
  std::vector<double> tempos;  // ms
  std::atomic<long> erros{0}, pedidos{0};
  const auto inicio = steady_clock::now() + milliseconds(200);
  const auto fim = inicio + seconds(segundos);
  const long t0 = pid ? tiques(pid) : 0;
  std::vector<std::thread> threads;
  for (int c = 0; c < clientes; ++c)
    threads.emplace_back([&, c] {
      modbus_t* ctx = modbus_new_tcp("127.0.0.1", porta);
      modbus_set_slave(ctx, 1 + c % unidades);
      modbus_set_response_timeout(ctx, 1, 0);
      std::vector<double> meus;
      if (modbus_connect(ctx) != 0) {
        ++erros;
      } else {
        // Spread over one period, as clients that started apart.
        auto proximo = inicio + microseconds(1000000 / hz * c / clientes);
        uint16_t r[6];
        while (proximo < fim) {
          std::this_thread::sleep_until(proximo);
          const auto a = steady_clock::now();
          const int n = modbus_read_input_registers(ctx, 0, 6, r);
          const auto b = steady_clock::now();
          ++pedidos;
          if (n != 6) ++erros;
          else meus.push_back(duration<double, std::milli>(b - a).count());
          proximo += microseconds(1000000 / hz);
        }
        modbus_close(ctx);
      }
      modbus_free(ctx);
      std::lock_guard trava(guarda);
      tempos.insert(tempos.end(), meus.begin(), meus.end());
    });
  for (auto& t : threads) t.join();
  const double decorrido = duration<double>(steady_clock::now() - inicio).count();
  const long t1 = pid ? tiques(pid) : 0;
  const long memoria = pid ? memoriaKiB(pid) : 0;

  std::sort(tempos.begin(), tempos.end());
  auto q = [&](double p) { return tempos.empty() ? 0.0 : tempos[std::min(tempos.size() - 1, size_t(p * tempos.size()))]; };
  std::printf("clients %d, %d Hz, %d s: %ld requests, %ld errors\n", clientes, hz, segundos, pedidos.load(), erros.load());
  std::printf("answer time ms: median %.3f, p99 %.3f, max %.3f\n", q(0.5), q(0.99), tempos.empty() ? 0 : tempos.back());
  if (pid)
    std::printf("server CPU: %.1f%% of one core, RSS %ld KiB\n", 100.0 * (t1 - t0) / sysconf(_SC_CLK_TCK) / decorrido,
                memoria);
  bool dono = false;
  for (int i = 1; i < argc; ++i) dono |= std::strcmp(argv[i], "--porta") == 0;
  if (!dono && pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  return erros == 0 ? 0 : 1;
}
