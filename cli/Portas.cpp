/*
 * Lists the serial ports that were found, as a table or as JSON lines. For each port,
 * escrevePortas checks whether it can be opened and finds the mapped port names that resolve to
 * the same device. It also collects the names and places of the scales on those ports. In JSON
 * mode each port's object is written at once; otherwise rows are buffered and written with columns
 * aligned by code points once all rows are known. ComandoPortas takes no words and passes
 * listaPortas' result straight through.
 */
#include "cli/Portas.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <ostream>

#include <nlohmann/json.hpp>

#include "cli/Comando.h"
#include "cli/Opcoes.h"
#include "gravexlib/Mapeamento.h"
#include "gravexlib/portas/AcessoPorta.h"
#include "gravexlib/portas/Descoberta.h"
#include "platform/Texto8Bits.h"
#include "platform/Traducao.h"
#include "platform/Visivel.h"

namespace cli {

namespace {

// The port names the mapping in force puts on `dispositivo`.
std::vector<std::string> nomesMapeados(const gravexlib::Mapeamento& mapa, const std::string& dispositivo) {
  std::vector<std::string> nomes;
  // Both sides go through portas::resolvido before comparing, so two spellings it resolves alike
  // count as the same device; simulated ports never match.
  const std::string alvo = portas::resolvido(dispositivo);
  for (const auto& [nome, destino] : mapa.portas)
    if (!destino.simulada && portas::resolvido(destino.dispositivo) == alvo) nomes.push_back(nome);
  return nomes;
}

// What people call the scales of `nomes` ("Padaria (Expedição 2)"), those
// that have a name or a place.
std::vector<std::string> balancasMapeadas(const gravexlib::Mapeamento& mapa, const std::vector<std::string>& nomes) {
  std::vector<std::string> balancas;
  for (const auto& nome : nomes) {
    // at() cannot miss here, because every name in `nomes` was taken from mapa.portas.
    const auto& d = mapa.portas.at(nome);
    if (d.nome.empty() && d.lugar.empty()) continue;
    // Name and place give "Nome (Lugar)", a place alone gives "(Lugar)", a name alone gives the
    // name.
    balancas.push_back(d.lugar.empty() ? d.nome : d.nome.empty() ? "(" + d.lugar + ")" : d.nome + " (" + d.lugar + ")");
  }
  return balancas;
}

std::string junta(const std::vector<std::string>& partes, const char* entre) {
  std::string texto;
  // The separator goes only between parts: {"COM1","COM2"} with "," gives "COM1,COM2", and an
  // empty list gives "".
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
  // Masks to 16 bits and pads to four hex digits: 0x403 gives "0403"; an absent ID gives "", which
  // the JSON writes as null.
  std::snprintf(texto, sizeof texto, "%04x", *v & 0xffff);
  return texto;
}

}  // namespace

void escrevePortas(const std::vector<portas::PortaEncontrada>& encontradas, bool json, std::ostream& saida,
                   bool terminal) {
  // The mapping is loaded once per call and shared by every port.
  const auto mapeamento = gravexlib::carregaMapeamento();
  std::vector<std::vector<std::string>> linhas{
      {_("DEVICE"), _("STABLE NAME"), _("DESCRIPTION"), _("MAPPED AS"), _("SCALE"), _("OPEN")}};
  for (const auto& p : encontradas) {
    const auto acesso = portas::avaliaAcesso(portas::observaAcesso(p.dispositivo), p.dispositivo);
    const auto nomes = nomesMapeados(mapeamento, p.dispositivo);
    const auto balancas = balancasMapeadas(mapeamento, nomes);
    if (json) {
      const auto texto = [](const std::string& s) {
        // Empty text becomes JSON null rather than "", and other text is converted to UTF-8 first.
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
      // reason is null for a port that can be opened, and an impediment code otherwise.
      o["reason"] = acesso.podeAbrir() ? nlohmann::ordered_json() : portas::codigoDoImpedimento(acesso.impedimento);
      o["why_not"] = texto(acesso.porque);
      // Each mapped port's name and place, in the order of mapped_as.
      auto nomeados = nlohmann::ordered_json::array();
      for (const auto& nome : nomes) {
        const auto& d = mapeamento.portas.at(nome);
        nomeados.push_back({{"port", nome}, {"name", texto(d.nome)}, {"place", texto(d.lugar)}});
      }
      o["scales"] = std::move(nomeados);
      saida << platform::jsonVisivel(o.dump()) << '\n';
      continue;
    }
    // sysfs texts come from the device itself: never let them drive a terminal.
    const auto mostra = [&](const std::string& s) { return terminal ? platform::visivel(s) : s; };
    // Empty fields show "-" so that every column keeps a value and the table stays aligned.
    linhas.push_back({mostra(p.dispositivo), p.nomeEstavel.empty() ? "-" : mostra(p.nomeEstavel),
                      mostra(portas::descricao(p)), nomes.empty() ? "-" : junta(nomes, ","),
                      balancas.empty() ? "-" : mostra(junta(balancas, ", ")),
                      acesso.podeAbrir() ? _("yes") : platform::formata(_("no: %s"), acesso.porque)});
  }
  // JSON mode writes nothing more, not even the advice, so no ports found means no output at all.
  if (json) return;
  // An emulator's pseudo-terminal is no port of the computer, yet a
  // technician looking for it ends up here.
  const char* const pseudoTerminais =
      _("Pseudo-terminals (/dev/pts/N, such as the emulator's) are not listed: use one by its path\n"
        "(gravex read --port /dev/pts/3) or map it (gravex map COM9 /dev/pts/3).\n");
  if (encontradas.empty()) {
    saida << _("No serial ports found. Plug the adapter in and look again ('sudo dmesg | tail' tells whether\n"
               "the system saw it).\n")
          << pseudoTerminais;
    return;
  }
  // Widths are taken over the header and every row, in characters, so a UTF-8 maker name does not
  // push its column out.
  std::vector<size_t> larguras(linhas.front().size(), 0);
  for (const auto& l : linhas)
    for (size_t i = 0; i < l.size(); ++i) larguras[i] = std::max(larguras[i], largura(l[i]));
  for (const auto& l : linhas) {
    std::string texto;
    for (size_t i = 0; i < l.size(); ++i) {
      texto += l[i];
      // Pads each cell to its column's width plus two spaces, and leaves the last cell unpadded: a
      // width of 10 and a 6-character cell give 6 spaces.
      if (i + 1 < l.size()) texto += std::string(larguras[i] - largura(l[i]) + 2, ' ');
    }
    saida << texto << '\n';
  }
  saida << pseudoTerminais;
}

namespace {

class ComandoPortas : public Comando {
 public:
  explicit ComandoPortas(CLI::App& app) : nome_(nomeDoComando(app)) {
    descreve(app, _("gravex ports [--json]"),
             _("Lists the serial ports of this computer: the device, its stable name\n"
               "(/dev/serial/by-id/...), what is plugged in (maker, product, USB IDs,\n"
               "serial number), the port name mapped to it now and that scale's name and\n"
               "place, and whether you may open it and if not why (not in the dialout\n"
               "group, busy in another program, held by brltty). Each port is opened for\n"
               "an instant to tell.\n"));
    opcaoJson(app, json_, _("one JSON object per port, one per line"));
    palavras_.acrescenta(app);
  }

  // ports takes no words after the command.
  void confere() override { palavras_.semMaisQue(nome_, 0); }

  int executa(const Saida& s) override {
    escrevePortas(portas::listaPortas(), json_, s.saida, s.terminal);
    return 0;
  }

 private:
  std::string nome_;
  bool json_ = false;
  Palavras palavras_;
};

}  // namespace

std::unique_ptr<Comando> criaPortas(CLI::App& app) { return std::make_unique<ComandoPortas>(app); }

}  // namespace cli
