// gravex detect --all: detection on every serial port at once, a few ports
// at a time (each sweep mostly waits on its line, so they overlap well, but
// a computer with dozens of ports is not opened all at once), with progress
// on a terminal, then one line for each port: the protocol, the settings
// and a reading, or that nothing was found there and why.
#include "cli/DetectaTodas.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/Interrupcao.h"
#include "gravexlib/AbreCanal.h"
#include "gravexlib/Deteccao.h"
#include "gravexlib/DeteccaoNoAlvo.h"
#include "gravexlib/portas/Descoberta.h"
#include "platform/Traducao.h"
#include "platform/Visivel.h"

namespace cli {

namespace {

// Ports swept at once.
constexpr std::size_t kSimultaneas = 4;

struct Resultado {
  std::string porta;
  gravexlib::Deteccao deteccao;
  std::string falha;  // could not be opened, or went away
  std::atomic<bool> pronta{false};
};

// The ports to sweep: GRAVEX_DETECT_PORTS when set (ports the system does
// not list, such as pseudo-terminals), else every serial port found.
std::vector<std::string> portasASondar() {
  std::vector<std::string> portas;
  if (const char* lista = std::getenv("GRAVEX_DETECT_PORTS")) {
    std::istringstream palavras(lista);
    for (std::string p; palavras >> p;) portas.push_back(p);
    return portas;
  }
  for (const auto& p : portas::listaPortas()) portas.push_back(p.dispositivo);
  return portas;
}

void detectaUma(Resultado& r, const Interrupcao& interrupcao) {
  try {
    const auto alvo = gravexlib::alvoDoCanal(r.porta);
    auto canal = gravexlib::abreCanal(alvo.destino, std::chrono::steady_clock::now() +
                                                        std::chrono::milliseconds(gravexlib::kPrazoDeConexaoMs));
    gravexlib::OpcoesDeDeteccao opcoes;
    opcoes.interrompida = [&] { return interrupcao.pedida(); };
    r.deteccao = gravexlib::detecta(*canal, opcoes);
  } catch (const std::exception& e) {
    r.falha = e.what();
  }
  r.pronta = true;
}

std::string leitura(const gravexlib::Deteccao& d) {
  return d.quadros.empty() ? "" : protocolos::textoDoPeso(d.quadros.back());
}

}  // namespace

int detectaTodas(bool json, std::ostream& saida, bool terminal) {
  const std::vector<std::string> portas = portasASondar();
  if (portas.empty()) {
    if (json) saida << "[]\n";
    else saida << _("no serial port on this computer\n");
    return 1;
  }
  Interrupcao interrupcao;
  std::vector<Resultado> resultados(portas.size());
  for (std::size_t i = 0; i < portas.size(); ++i) resultados[i].porta = portas[i];
  std::atomic<std::size_t> proxima{0};
  std::vector<std::thread> trabalhadores;
  for (std::size_t t = 0; t < std::min(kSimultaneas, portas.size()); ++t)
    trabalhadores.emplace_back([&] {
      for (std::size_t i = proxima++; i < resultados.size(); i = proxima++) detectaUma(resultados[i], interrupcao);
    });
  const bool mostra = terminal && !json;
  if (!json) saida << platform::formata(_("sweeping %s ports, %s at a time\n"), static_cast<int>(portas.size()),
                                        static_cast<int>(std::min(kSimultaneas, portas.size())));
  for (;;) {
    const auto prontas = static_cast<std::size_t>(std::count_if(
        resultados.begin(), resultados.end(), [](const Resultado& r) { return r.pronta.load(); }));
    if (prontas == resultados.size()) break;
    if (mostra)
      saida << "\r\x1b[K" << platform::formata(_("%s of %s ports done"), static_cast<int>(prontas),
                                               static_cast<int>(resultados.size()))
            << std::flush;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  for (auto& t : trabalhadores) t.join();
  if (mostra) saida << "\r\x1b[K" << std::flush;

  bool algum = false;
  if (json) {
    auto lista = nlohmann::ordered_json::array();
    for (const Resultado& r : resultados) {
      const auto& d = r.deteccao;
      nlohmann::ordered_json j{{"port", r.porta}, {"found", d.linha.has_value()}};
      if (!r.falha.empty()) j["error"] = r.falha;
      if (d.linha) {
        algum = true;
        j["protocol"] = d.protocolo->nome;
        j["baud"] = d.linha->baud;
        j["format"] = std::to_string(d.linha->bitsDeDados) + d.linha->paridade + std::to_string(d.linha->bitsDeParada);
        j["weight"] = leitura(d);
      }
      lista.push_back(j);
    }
    saida << platform::jsonVisivel(lista.dump()) << '\n';
  } else {
    std::size_t largura = 0, nome = 0;
    for (const Resultado& r : resultados) {
      largura = std::max(largura, r.porta.size());
      if (r.deteccao.protocolo) nome = std::max(nome, r.deteccao.protocolo->nome.size());
    }
    for (const Resultado& r : resultados) {
      const auto& d = r.deteccao;
      saida << r.porta << std::string(largura - r.porta.size() + 2, ' ');
      if (d.linha) {
        algum = true;
        saida << d.protocolo->nome << std::string(nome - d.protocolo->nome.size() + 2, ' ') << gravexlib::textoDaLinha(*d.linha)
              << "  " << platform::visivel(leitura(d)) << '\n';
      } else if (!r.falha.empty()) {
        saida << platform::visivel(r.falha) << '\n';
      } else {
        saida << (d.interrompida ? _("stopped, nothing found") : _("nothing found")) << '\n';
      }
    }
  }
  return algum ? 0 : 1;
}

}  // namespace cli
