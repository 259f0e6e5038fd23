#include "cli/Portas.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <ostream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "gravexlib/Mapeamento.h"
#include "cli/Visivel.h"
#include "gravexlib/portas/AcessoPorta.h"
#include "gravexlib/portas/Descoberta.h"
#include "gravexlib/portas/EdicaoMapeamento.h"
#include "platform/Texto8Bits.h"
#include "platform/Traducao.h"

namespace cli {

namespace {

// The port names the mapping in force puts on `dispositivo`.
std::vector<std::string> nomesMapeados(const gravexlib::Mapeamento& mapa, const std::string& dispositivo) {
  std::vector<std::string> nomes;
  const std::string alvo = portas::resolvido(dispositivo);
  for (const auto& [nome, destino] : mapa.portas)
    if (!destino.simulada && portas::resolvido(destino.dispositivo) == alvo) nomes.push_back(nome);
  return nomes;
}

std::string junta(const std::vector<std::string>& partes, const char* entre) {
  std::string texto;
  for (const auto& p : partes) texto += (texto.empty() ? "" : entre) + p;
  return texto;
}

// Code points, not bytes, so that a maker's name in UTF-8 lines up.
size_t largura(const std::string& s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string hex4(const std::optional<int>& v) {
  if (!v) return "";
  char texto[8];
  std::snprintf(texto, sizeof texto, "%04x", *v & 0xffff);
  return texto;
}

}  // namespace

int listaPortas(const Comando& c, std::ostream& saida, bool terminal) {
  escrevePortas(portas::listaPortas(), c, saida, terminal);
  return 0;
}

void escrevePortas(const std::vector<portas::PortaEncontrada>& encontradas, const Comando& c, std::ostream& saida,
                   bool terminal) {
  const auto mapeamento = gravexlib::carregaMapeamento();
  std::vector<std::vector<std::string>> linhas{{_("DEVICE"), _("STABLE NAME"), _("DESCRIPTION"), _("MAPPED AS"), _("OPEN")}};
  for (const auto& p : encontradas) {
    const auto acesso = portas::avaliaAcesso(portas::observaAcesso(p.dispositivo), p.dispositivo);
    const auto nomes = nomesMapeados(mapeamento, p.dispositivo);
    if (c.json) {
      const auto texto = [](const std::string& s) {
        return s.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(platform::paraUtf8(s));
      };
      nlohmann::ordered_json o;
      o["device"] = texto(p.dispositivo);
      o["stable_name"] = texto(p.nomeEstavel);
      o["kind"] = portas::nomeDoTipo(p.tipo);
      o["vid"] = texto(hex4(p.vid));
      o["pid"] = texto(hex4(p.pid));
      o["manufacturer"] = texto(p.fabricante);
      o["product"] = texto(p.produto);
      o["serial"] = texto(p.serie);
      o["description"] = texto(portas::descricao(p));
      o["mapped_as"] = nomes;
      o["can_open"] = acesso.podeAbrir();
      o["reason"] = acesso.podeAbrir() ? nlohmann::ordered_json() : portas::codigoDoImpedimento(acesso.impedimento);
      o["why_not"] = texto(acesso.porque);
      saida << o.dump() << '\n';
      continue;
    }
    // sysfs texts come from the device itself: never let them drive a terminal.
    const auto mostra = [&](const std::string& s) { return terminal ? visivel(s) : s; };
    linhas.push_back({mostra(p.dispositivo), p.nomeEstavel.empty() ? "-" : mostra(p.nomeEstavel),
                      mostra(portas::descricao(p)), nomes.empty() ? "-" : junta(nomes, ","),
                      acesso.podeAbrir() ? _("yes") : platform::formata(_("no: %s"), acesso.porque)});
  }
  if (c.json) return;
  if (encontradas.empty()) {
    saida << _("No serial ports found. Plug the adapter in and look again ('sudo dmesg | tail' tells whether\n"
               "the system saw it).\n");
    return;
  }
  std::vector<size_t> larguras(linhas.front().size(), 0);
  for (const auto& l : linhas)
    for (size_t i = 0; i < l.size(); ++i) larguras[i] = std::max(larguras[i], largura(l[i]));
  for (const auto& l : linhas) {
    std::string texto;
    for (size_t i = 0; i < l.size(); ++i) {
      texto += l[i];
      if (i + 1 < l.size()) texto += std::string(larguras[i] - largura(l[i]) + 2, ' ');
    }
    saida << texto << '\n';
  }
}

namespace {

constexpr size_t kTamanhoMaximo = 1 << 20;

// The file an edit goes to: the computer's, $GRAVEX_CONF, or the user's own
// (never the computer's by default, which the user may not write).
std::filesystem::path arquivoDaEdicao(bool sistema) {
  if (sistema) return gravexlib::kMapeamentoDoSistema;
  if (const char* conf = std::getenv("GRAVEX_CONF"); conf && *conf) return conf;
  return gravexlib::arquivoDoUsuario();
}

void mostraMapa(const gravexlib::Mapeamento& mapa, const std::string& semArquivo, std::ostream& saida,
                std::ostream& erros) {
  if (mapa.arquivo.empty())
    saida << platform::formata(_("# no mapping file (%s): the defaults\n"), visivel(semArquivo));
  else
    saida << platform::formata(_("# from %s\n"), visivel(mapa.arquivo));
  for (const auto& [nome, destino] : mapa.portas)
    saida << visivel(nome) << '=' << visivel(portas::textoDoDestino(destino))
          << (destino.linhaDoArquivo == 0 ? _("  # default") : "") << '\n';
  for (const auto& aviso : mapa.avisos) erros << platform::formata(_("gravex: warning: %s\n"), visivel(aviso));
}

}  // namespace

int mapa(const Comando& c, std::ostream& saida, std::ostream& erros) {
  const auto arquivo = arquivoDaEdicao(c.sistema);
  if (c.acao == Acao::MostraMapa) {
    if (!c.sistema) {
      mostraMapa(gravexlib::carregaMapeamento(), gravexlib::arquivoDeMapeamento().string(), saida, erros);
      return 0;
    }
    std::ifstream entrada(arquivo, std::ios::binary);
    std::string texto;
    if (entrada) texto.assign(std::istreambuf_iterator<char>(entrada), {});
    if (texto.size() > kTamanhoMaximo) texto.clear();
    mostraMapa(gravexlib::interpretaMapeamento(texto, entrada ? arquivo.string() : ""), arquivo.string(), saida,
               erros);
    return 0;
  }
  if (arquivo.empty()) throw std::runtime_error(_("no home folder to keep Gravex.conf in; set GRAVEX_CONF"));

  const std::string& porta = c.mapa.front();
  std::optional<std::string> linha;
  if (c.acao == Acao::Mapeia) {
    std::vector<std::string> palavras(c.mapa.begin() + 1, c.mapa.end());
    std::string& dispositivo = palavras.front();
    if (dispositivo.front() == '/') {
      // A stable name survives replugging; /dev/ttyUSB0 may not.
      const std::string estavel = portas::nomeEstavelDe(portas::resolvido(dispositivo), portas::ligacoesPorId());
      std::error_code e;
      if (!estavel.empty() && estavel != dispositivo) {
        erros << platform::formata(_("gravex: %s is written by its stable name %s\n"), visivel(dispositivo), visivel(estavel));
        dispositivo = estavel;
      } else if (!std::filesystem::exists(dispositivo, e)) {
        erros << platform::formata(_("gravex: warning: %s does not exist now; mapped all the same\n"), visivel(dispositivo));
      }
    }
    std::string erro;
    linha = portas::linhaDeMapeamento(porta, palavras, erro);
    if (!linha) throw UsoErrado("map", erro);
  }

  std::error_code e;
  if (!c.sistema && !std::getenv("GRAVEX_CONF") && !std::filesystem::exists(arquivo, e) &&
      std::filesystem::exists(gravexlib::kMapeamentoDoSistema, e))
    erros << platform::formata(_("gravex: warning: from now on your own %s is read instead of %s\n"),
                               visivel(arquivo.string()), gravexlib::kMapeamentoDoSistema);

  bool mudou = false;
  const std::string porque =
      portas::gravaMapeamento(arquivo, [&](const std::string& antes) -> std::optional<std::string> {
        std::string depois = portas::editaMapeamento(antes, porta, linha, mudou);
        if (!mudou) return std::nullopt;  // nothing to write: the file is not even touched
        return depois;
      });
  if (!porque.empty()) {
    erros << platform::formata(_("gravex: cannot write %s: %s; the file is as it was\n"), visivel(arquivo.string()),
                               visivel(porque));
    return 1;
  }
  if (!linha)
    saida << platform::formata(mudou ? _("removed %s from %s\n") : _("%s was not in %s\n"), visivel(porta),
                               visivel(arquivo.string()));
  else
    saida << platform::formata(_("%s\nin %s\n"), visivel(*linha), visivel(arquivo.string()));
  return 0;
}

}  // namespace cli
