/*
 * Opens named ports through the current mapping file. An unknown name gets a message pointing at
 * the file, and simulated ports come from abrePortaSimulada. Every other destination is wrapped in
 * a PortaDeBalanca, which can reopen its channel with the same closure. The file also supplies
 * Porta's default executa and gathers the mapping's warnings.
 */
#include "gravexlib/BackendMapeado.h"

#include "gravexlib/AbreCanal.h"

#include "gravexlib/Mapeamento.h"
#include "gravexlib/PortaDeBalanca.h"
#include "gravexlib/Serial.h"
#include "gravexlib/Simulada.h"
#include "platform/Traducao.h"

namespace gravexlib {

namespace {

std::string portaDesconhecida(const std::string& nome, const Mapeamento& mapa) {
  // With no mapping file loaded, the message names the file that was expected; otherwise it names
  // the file that lacked the name.
  const std::string onde = mapa.arquivo.empty()
                               ? platform::formata(_("there is no %s"), arquivoDeMapeamento().string())
                               : platform::formata(_("not mapped in %s"), mapa.arquivo);
  return platform::formata(_("unknown port \"%s\": %s (map it there, e.g. %s=/dev/ttyUSB0 9600 8N1, or give a device path)"), nome, onde, nome);
}

}  // namespace

std::unique_ptr<Porta> BackendMapeado::abre(const std::string& nome) {
  if (nome.empty()) throw FalhaAbertura(_("no port name given"));
  const auto mapa = mapeamentoAtual();
  const auto destino = resolve(*mapa, nome);
  if (!destino) throw FalhaAbertura(portaDesconhecida(nome, *mapa));
  // A name with no simulated index falls back to index 0.
  if (destino->simulada) return abrePortaSimulada(indiceSimulado(nome).value_or(0));
  try {
    // A device, or a device server on the network: opened again the same
    // way when the path was lost.
    const auto abre = [d = *destino] {
      return abreCanal(d, std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(d.timeoutMs.value_or(kPrazoDeConexaoMs)));
    };
    return std::make_unique<PortaDeBalanca>(*destino, abre(), abre);
  } catch (const FalhaAbertura& falha) {
    // When the name is the device path itself, prefixing it would repeat it, so the failure goes
    // out unchanged.
    if (nome == destino->dispositivo) throw;
    throw FalhaAbertura(nome + " (" + destino->dispositivo + "): " + falha.what());
  }
}

std::unique_ptr<Porta> BackendMapeado::abreSemEspera(const std::string& nome) {
  const auto destino = resolve(*mapeamentoAtual(), nome);
  if (!destino || !destino->simulada) return nullptr;
  return abrePortaSimulada(indiceSimulado(nome).value_or(0));
}

std::string Porta::executa(scale::ComandoDeBalanca comando, const std::string& nome) {
  return platform::formata(comando == scale::ComandoDeBalanca::Tara ? _("the scale on %s takes no tare from here")
                                                                     : _("the scale on %s takes no zero from here"),
                           nome);
}

std::string avisosDoMapeamento() {
  std::string texto;
  for (const auto& aviso : carregaMapeamento().avisos) texto += aviso + "\n";
  return texto;
}

}  // namespace gravexlib
