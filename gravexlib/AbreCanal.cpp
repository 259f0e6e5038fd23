/*
 * Turns the name a user gives into a byte path ready to open. alvoDoCanal resolves the name
 * through the current mapping, rejects the simulated scale, and lets baud, format and protocol
 * override the mapped settings. descricaoDoAlvo renders the result for display, and abreCanal
 * opens it as a serial device or a network connection. marcadorDeQuadros wraps the destination's
 * protocol parser so that a monitor can mark frames in the byte stream.
 */
#include "gravexlib/AbreCanal.h"

#include "gravexlib/Backend.h"
#include "gravexlib/CanalRede.h"
#include "gravexlib/Serial.h"
#include "gravexlib/protocolos/Protocolo.h"
#include "platform/Traducao.h"

namespace gravexlib {

namespace {

// 9600 baud, 8 data bits, parity N and 1 stop bit read "9600 8N1".
std::string textoDaLinha(const LinhaSerial& l) {
  return std::to_string(l.baud) + " " + std::to_string(l.bitsDeDados) + l.paridade +
         std::to_string(l.bitsDeParada);
}

}  // namespace

bool destinoDeRede(const Destino& destino) { return pareceEnderecoDeRede(destino.dispositivo); }

std::unique_ptr<Canal> abreCanal(const Destino& destino, Prazo prazo) {
  // Anything not shaped like a network address is opened as a serial device path.
  if (!destinoDeRede(destino)) return CanalSerial::abre(destino.dispositivo, destino.linha);
  std::string erro;
  const auto endereco = enderecoDeRede(destino.dispositivo, erro);
  if (!endereco) throw FalhaAbertura(erro);
  auto canal = CanalRede::conecta(*endereco, prazo);
  // The line settings are applied to the network channel as well, after it connects.
  canal->ajustaLinha(destino.linha);
  return canal;
}

AlvoDoCanal alvoDoCanal(const std::string& nome, std::optional<int> baud, const std::optional<std::string>& formato,
                        const std::optional<std::string>& protocolo) {
  AlvoDoCanal alvo;
  alvo.nome = nome;
  const auto mapa = mapeamentoAtual();
  const auto destino = resolve(*mapa, nome);
  if (!destino)
    throw FalhaAbertura(platform::formata(_("unknown port \"%s\": not mapped, and not a device path or network address"), nome));
  if (destino->simulada) throw FalhaAbertura(platform::formata(_("%s is the simulated scale: there is no wire to show"), nome));
  alvo.destino = *destino;
  if (baud || formato) {
    // The settings by the mapping's own rules: a line parsed as the file's.
    const LinhaSerial& l = alvo.destino.linha;
    // An override is checked by writing a one-line mapping for a throwaway port X and parsing it,
    // so it follows the file's rules: baud 19200 with no format over an 8N1 mapping gives
    // "X=/dev/null 19200 8N1".
    const std::string linha = "X=/dev/null " + std::to_string(baud.value_or(l.baud)) + " " +
                              formato.value_or(std::to_string(l.bitsDeDados) + l.paridade + std::to_string(l.bitsDeParada));
    const auto lido = interpretaMapeamento(linha + "\n", "");
    if (!lido.avisos.empty() || !lido.portas.count("X")) {
      // A warning reads ":1: what"; the what is all there is to say.
      std::string porque = lido.avisos.empty() ? linha : lido.avisos.front();
      // Drops the leading location up to the first ": " and keeps only the reason.
      if (const auto p = porque.find(": "); p != std::string::npos) porque.erase(0, p + 2);
      throw FalhaAbertura(platform::formata(_("bad line settings: %s"), porque));
    }
    alvo.destino.linha = lido.portas.at("X").linha;
  }
  if (protocolo) {
    protocolos::Configuracao c;
    // The protocol name is set on an empty configuration, then the whole configuration is checked;
    // each complaint is thrown as it stands.
    if (auto queixa = protocolos::ajustaOpcao(c, "protocol", *protocolo)) throw FalhaAbertura(*queixa);
    if (auto queixa = protocolos::confereConfiguracao(c)) throw FalhaAbertura(*queixa);
    alvo.destino.protocolo = c;
  }
  return alvo;
}

std::string descricaoDoAlvo(const AlvoDoCanal& alvo) {
  const Destino& d = alvo.destino;
  const bool raw = destinoDeRede(d) && d.dispositivo.rfind("tcp://", 0) == 0;
  const std::string caminho = d.dispositivo == alvo.nome ? alvo.nome : alvo.nome + ": " + d.dispositivo;
  const std::string protocolo = protocolos::textoDaConfiguracao(d.protocolo);
  return caminho + (raw ? "" : " " + textoDaLinha(d.linha)) + (protocolo.empty() ? "" : " " + protocolo);
}

MarcadorDeQuadros marcadorDeQuadros(const Destino& destino) {
  // A frame protocol needs its options, which a bare name does not give.
  if (protocolos::confereConfiguracao(destino.protocolo)) return {};
  // The parser is shared, so every copy of the returned function feeds the same state across
  // calls.
  auto analisador = std::make_shared<protocolos::Analisador>(*destino.protocolo.protocolo, destino.protocolo);
  return [analisador](std::string_view bytes) {
    // An empty call means the line went quiet: silencio lets a frame that ends there complete.
    if (bytes.empty())
      analisador->silencio();
    else
      analisador->recebe(bytes);
    std::vector<std::string> quadros;
    for (const auto& l : analisador->tomaLeituras())
      quadros.push_back(protocolos::textoNoIdioma(protocolos::textoDoPeso(l), l.estado) + " [" + std::string(protocolos::nomeDoEstado(l.estado)) + "]");
    return quadros;
  };
}

}  // namespace gravexlib
