/*
 * Asks libserialport for the machine's serial ports and turns each into a PortaEncontrada, reading
 * USB details only for USB ports. The by-id folder is read once per listing into sorted (link,
 * target) pairs, and each port's device is resolved through its links before being matched against
 * those targets to find its stable name.
 */
#include "gravexlib/portas/Descoberta.h"

#include <libserialport.h>

#include <algorithm>
#include <system_error>

namespace portas {

namespace {

std::string texto(const char* s) { return s ? s : ""; }

// Any transport outside the three cases becomes Tipo::Outra.
Tipo tipoDe(sp_transport t) {
  switch (t) {
    case SP_TRANSPORT_NATIVE: return Tipo::Nativa;
    case SP_TRANSPORT_USB: return Tipo::Usb;
    case SP_TRANSPORT_BLUETOOTH: return Tipo::Bluetooth;
  }
  return Tipo::Outra;
}

// The list libserialport hands over, freed on every way out.
struct Lista {
  sp_port** portas = nullptr;
  // portas stays null when sp_list_ports never filled it, and nothing is freed then.
  ~Lista() {
    if (portas) sp_free_port_list(portas);
  }
};

}  // namespace

std::string resolvido(const std::string& dispositivo) {
  if (dispositivo.empty()) return dispositivo;
  std::error_code erro;
  const auto caminho = std::filesystem::canonical(dispositivo, erro);
  // Any failure to resolve returns the input unchanged, never an error.
  return erro ? dispositivo : caminho.string();
}

std::vector<std::pair<std::string, std::string>> ligacoesPorId(const std::filesystem::path& pasta) {
  std::vector<std::pair<std::string, std::string>> ligacoes;
  std::error_code erro;
  // A folder that cannot be opened, or an error while reading it, ends the walk with what was
  // gathered so far.
  for (std::filesystem::directory_iterator it(pasta, erro), fim; !erro && it != fim; it.increment(erro)) {
    std::error_code e;
    const auto alvo = std::filesystem::canonical(it->path(), e);
    // Entries whose target cannot be resolved are left out.
    if (!e) ligacoes.emplace_back(it->path().string(), alvo.string());
  }
  // Sorted by link path, so the pairs come in the same order on every call.
  std::sort(ligacoes.begin(), ligacoes.end());
  return ligacoes;
}

std::vector<PortaEncontrada> listaPortas(const std::filesystem::path& pastaPorId) {
  std::vector<PortaEncontrada> encontradas;
  Lista lista;
  // No ports, no sysfs, a container: an empty list, never a failure.
  if (sp_list_ports(&lista.portas) != SP_OK || !lista.portas) return encontradas;
  const auto ligacoes = ligacoesPorId(pastaPorId);
  for (sp_port** p = lista.portas; *p; ++p) {
    PortaEncontrada porta;
    porta.dispositivo = texto(sp_get_port_name(*p));
    // A port without a name is skipped.
    if (porta.dispositivo.empty()) continue;
    porta.tipo = tipoDe(sp_get_port_transport(*p));
    porta.descricaoDoSistema = texto(sp_get_port_description(*p));
    if (porta.tipo == Tipo::Usb) {
      int vid = 0, pid = 0;
      // vid and pid stay empty when the IDs cannot be read, and descricao then shows no IDs.
      if (sp_get_port_usb_vid_pid(*p, &vid, &pid) == SP_OK) {
        porta.vid = vid;
        porta.pid = pid;
      }
      porta.fabricante = texto(sp_get_port_usb_manufacturer(*p));
      porta.produto = texto(sp_get_port_usb_product(*p));
      porta.serie = texto(sp_get_port_usb_serial(*p));
    }
    porta.nomeEstavel = nomeEstavelDe(resolvido(porta.dispositivo), ligacoes);
    encontradas.push_back(std::move(porta));
  }
  // Plain string order on the path: /dev/ttyS10 sorts before /dev/ttyS2.
  std::sort(encontradas.begin(), encontradas.end(),
            [](const PortaEncontrada& a, const PortaEncontrada& b) { return a.dispositivo < b.dispositivo; });
  return encontradas;
}

}  // namespace portas
