#include "cli/ObservaRemota.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <ostream>
#include <thread>

#include "service/IBalanca.h"
#include "service/THTTPRIO.h"
#include "cli/Visivel.h"

namespace cli {

namespace {

using Relogio = std::chrono::steady_clock;

constexpr const char* kUso =
    "Usage: gravex watch --url URL [--interval MS] [--count N]\n"
    "\n"
    "Watches a remote scale live: asks the service for the weight every\n"
    "interval and shows the last weight, the time since it came, weights per\n"
    "second over the last 5 seconds and the failed readings so far. On a\n"
    "terminal one line is rewritten; otherwise one line per reading:\n"
    "weight<TAB>seconds since the last weight<TAB>weights per second<TAB>failed.\n"
    "\n"
    "  --url URL      the service's endpoint, such as\n"
    "                 http://host:8080/scripts/merak.exe/soap/IBalanca\n"
    "  --interval MS  between readings (default 200)\n"
    "  --count N      stop after N readings (default: until interrupted)\n";

// Weights per second over a sliding window.
class Taxa {
 public:
  void marca(Relogio::time_point t) { marcas_.push_back(t); }
  double porSegundo(Relogio::time_point agora) {
    while (!marcas_.empty() && agora - marcas_.front() > kJanela) marcas_.pop_front();
    if (marcas_.size() < 2) return 0;
    return static_cast<double>(marcas_.size() - 1) /
           std::chrono::duration<double>(marcas_.back() - marcas_.front()).count();
  }

 private:
  static constexpr std::chrono::seconds kJanela{5};
  std::deque<Relogio::time_point> marcas_;
};

}  // namespace

int observaRemota(int argc, const char* const* argv, std::ostream& saida, std::ostream& erros, bool terminal) {
  std::string url;
  long intervalo = 200, contagem = 0;
  bool ajuda = false;
  CLI::App app("", "gravex watch");
  app.set_help_flag();
  app.add_flag("-h,--help", ajuda);
  app.add_option("--url", url);
  app.add_option("--interval", intervalo)->check(CLI::Range(1L, 3600L * 1000));
  app.add_option("--count", contagem)->check(CLI::Range(0L, 1L << 40));
  try {
    app.parse(argc - 1, argv + 1);
    if (!ajuda && url.empty()) throw CLI::ValidationError("--url is required (the Local watch needs --port)");
  } catch (const CLI::ParseError& e) {
    if (ajuda) return saida << kUso, 0;
    std::string texto = e.what();
    erros << "gravex: " << texto.substr(0, texto.find('\n')) << "\ntry 'gravex watch --help'\n";
    return 2;
  }
  if (ajuda) return saida << kUso, 0;

  auto proxy = std::make_unique<service::THTTPRIO>();
  service::ReferenciaContada<NS_IBalanca::IBalanca> balanca;
  try {
    NS_IBalanca::RegistraIBalanca();
    proxy->SetURL(url);
    if (proxy->QueryInterface(balanca) != service::S_OK) throw std::runtime_error("IBalanca");
  } catch (const std::exception& e) {
    erros << "gravex: " << visivel(e.what()) << '\n';
    return 1;
  }

  std::string peso;
  std::optional<Relogio::time_point> ultimo;
  Taxa taxa;
  long ruins = 0;
  bool falhou = false;
  std::string motivo;
  auto proxima = Relogio::now();
  for (long i = 0; contagem == 0 || i < contagem; ++i) {
    if (i > 0) {
      proxima += std::chrono::milliseconds(intervalo);
      std::this_thread::sleep_until(proxima);
    }
    // A failed call leaves the proxy usable; the next one tries again.
    try {
      std::string lido = balanca->Gravex();
      falhou = lido.empty();
      if (falhou) {
        motivo = "no weight";
      } else {
        peso = std::move(lido);
        ultimo = Relogio::now();
        taxa.marca(*ultimo);
      }
    } catch (const std::exception& e) {
      falhou = true;
      motivo = *e.what() ? e.what() : "interrupted";
    }
    ruins += falhou;
    const auto agora = Relogio::now();
    const double idade = ultimo ? std::chrono::duration<double>(agora - *ultimo).count() : -1;
    char numeros[96];
    if (terminal) {
      char idadeTexto[32] = "never";
      if (ultimo) std::snprintf(idadeTexto, sizeof idadeTexto, "%.1f s ago", idade);
      std::snprintf(numeros, sizeof numeros, "  last %s  %.1f/s  failed %ld", idadeTexto, taxa.porSegundo(agora),
                    ruins);
      saida << "\r\033[K" << (peso.empty() ? "-" : visivel(peso)) << numeros
            << (falhou ? "  (" + visivel(motivo) + ")" : std::string());
    } else {
      std::snprintf(numeros, sizeof numeros, "\t%.3f\t%.2f\t%ld", idade, taxa.porSegundo(agora), ruins);
      saida << (peso.empty() ? "-" : peso) << numeros << '\n';
    }
    saida.flush();
  }
  if (terminal) saida << '\n';
  balanca.reset();
  if (falhou) erros << "gravex: " << visivel(motivo) << '\n';
  return falhou ? 1 : 0;
}

}  // namespace cli
