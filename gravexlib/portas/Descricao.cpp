/*
 * Turns port and access facts into text and verdicts without asking the system: a one-line
 * description, codes for the type and impediment, a device's stable name, and avaliaAcesso, which
 * checks the facts in a fixed order and returns the first reason that applies together with a
 * translated message.
 */
#include "gravexlib/portas/Descricao.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Texto.h"
#include "platform/Traducao.h"

namespace portas {

namespace {

// Four lowercase hex digits of the low 16 bits, e.g. 1027 gives "0403"; the buffer fits the four
// digits and the NUL.
std::string hex4(int v) {
  char texto[8];
  std::snprintf(texto, sizeof texto, "%04x", v & 0xffff);
  return texto;
}

// Makers often repeat their name in the product ("FTDI" "FTDI USB Serial").
bool comecaCom(const std::string& texto, const std::string& prefixo) {
  // Compared without case; an empty prefix never matches, so a missing maker never hides the
  // product.
  return !prefixo.empty() && texto.size() >= prefixo.size() &&
         platform::igualSemCaixa(std::string_view(texto).substr(0, prefixo.size()), prefixo);
}

}  // namespace

const char* nomeDoTipo(Tipo tipo) {
  switch (tipo) {
    case Tipo::Nativa: return "native";
    case Tipo::Usb: return "usb";
    case Tipo::Bluetooth: return "bluetooth";
    case Tipo::Outra: break;
  }
  return "other";
}

std::string descricao(const PortaEncontrada& p) {
  std::string texto;
  // Maker "FTDI" with product "FTDI USB Serial" keeps only the product; maker "Acme" with product
  // "Bridge" gives "Acme Bridge"; the space goes in only when both are present.
  if (!p.produto.empty() && comecaCom(p.produto, p.fabricante))
    texto = p.produto;
  else
    texto = p.fabricante + (p.fabricante.empty() || p.produto.empty() ? "" : " ") + p.produto;
  // IDs need both vid and pid: "Acme Bridge (0001:0002)", or "USB 0001:0002" when there is no
  // name.
  if (p.vid && p.pid) texto += (texto.empty() ? "USB " : " (") + hex4(*p.vid) + ":" + hex4(*p.pid) +
                               (texto.empty() ? "" : ")");
  if (!p.serie.empty()) texto += (texto.empty() ? "" : ", ") + platform::formata(_("serial %s"), p.serie);
  if (!texto.empty()) return texto;
  // libserialport names a native port by its own device name ("ttyS0"), which says nothing new.
  const auto barra = p.dispositivo.rfind('/');
  // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole device name is compared.
  if (!p.descricaoDoSistema.empty() && p.descricaoDoSistema != p.dispositivo.substr(barra + 1))
    return p.descricaoDoSistema;
  // Fallbacks by type, reached only when the port gives no name, IDs, serial or useful system
  // description.
  switch (p.tipo) {
    case Tipo::Nativa: return _("built-in serial port");
    case Tipo::Usb: return _("USB serial adapter");
    case Tipo::Bluetooth: return _("Bluetooth serial port");
    case Tipo::Outra: break;
  }
  return _("serial port");
}

std::string nomePreferido(const PortaEncontrada& p) {
  return p.nomeEstavel.empty() ? p.dispositivo : p.nomeEstavel;
}

// Keeps the smallest link path whose target equals the device, so the answer does not depend on
// the list's order.
std::string nomeEstavelDe(const std::string& dispositivo,
                          const std::vector<std::pair<std::string, std::string>>& ligacoes) {
  std::string escolhido;
  for (const auto& [ligacao, alvo] : ligacoes)
    if (alvo == dispositivo && (escolhido.empty() || ligacao < escolhido)) escolhido = ligacao;
  return escolhido;
}

const char* codigoDoImpedimento(Impedimento i) {
  switch (i) {
    case Impedimento::Nenhum: return "ok";
    case Impedimento::Ausente: return "missing";
    case Impedimento::ForaDoGrupo: return "group";
    case Impedimento::GrupoNaoAtivo: return "group-not-active";
    case Impedimento::SemPermissao: return "permission";
    case Impedimento::Brltty: return "brltty";
    case Impedimento::Ocupada: return "busy";
  }
  // A value outside the cases falls back to "ok".
  return "ok";
}

Acesso avaliaAcesso(const FatosDeAcesso& f, const std::string& dispositivo) {
  // Absence comes first because observaAcesso gathers nothing else once stat says the node is
  // gone.
  if (!f.existe) return {Impedimento::Ausente, platform::formata(_("%s is gone (unplugged?)"), dispositivo)};
  // brltty takes USB adapters it mistakes for braille displays: the one
  // reason that needs a remedy of its own.
  for (const auto& d : f.detentores)
    if (d.nome == "brltty")
      return {Impedimento::Brltty,
              platform::formata(_("held by brltty (pid %s); without a braille display: sudo apt remove brltty, then replug"), std::to_string(d.pid))};
  // Only EACCES and EPERM take the group branches; other errno values fall through to the busy and
  // generic checks.
  if (f.erroDeAcesso == EACCES || f.erroDeAcesso == EPERM) {
    // "dialout" stands in for an unknown group in the messages only; the tests below still use
    // f.grupo.
    const std::string grupo = f.grupo.empty() ? "dialout" : f.grupo;
    // In the database but not in the process: the membership was added after this session began.
    if (f.grupoNoCadastro && !f.grupoNoProcesso)
      return {Impedimento::GrupoNaoAtivo,
              platform::formata(_("in the %s group since the last login: log out and in again"), grupo)};
    // An unknown group or the root group is never suggested to join, giving the plain permission
    // message.
    if (!f.grupo.empty() && f.grupo != "root" && !f.grupoNoProcesso)
      return {Impedimento::ForaDoGrupo,
              platform::formata(_("not in the %s group: sudo usermod -aG %s \"$USER\", then log out and in"), grupo, grupo)};
    return {Impedimento::SemPermissao, _("permission denied")};
  }
  // Known holders alone mark the port busy, even when the open itself worked.
  if (f.exclusiva || f.travada || f.erroDeAcesso == EBUSY || !f.detentores.empty()) {
    std::string quem;
    for (const auto& d : f.detentores)
      quem += (quem.empty() ? "" : ", ") + d.nome + " (pid " + std::to_string(d.pid) + ")";
    return {Impedimento::Ocupada, platform::formata(_("busy: open in %s"), (quem.empty() ? std::string(_("another program")) : quem))};
  }
  // Any other errno from the access check or the open, with its system text.
  if (f.erroDeAcesso != 0)
    return {Impedimento::SemPermissao, platform::formata(_("cannot be opened: %s"), std::strerror(f.erroDeAcesso))};
  return {};
}

}  // namespace portas
