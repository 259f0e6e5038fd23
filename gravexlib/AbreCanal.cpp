#include "gravexlib/AbreCanal.h"

#include "gravexlib/Backend.h"
#include "gravexlib/Serial.h"
#include "gravexlib/protocolos/Protocolo.h"
#include "platform/Traducao.h"

namespace gravexlib {

namespace {

std::string textoDaLinha(const LinhaSerial& l) {
  return std::to_string(l.baud) + " " + std::to_string(l.bitsDeDados) + l.paridade +
         std::to_string(l.bitsDeParada);
}

}  // namespace

AlvoDoCanal alvoDoCanal(const std::string& nome, std::optional<int> baud, const std::optional<std::string>& formato,
                        const std::optional<std::string>& protocolo) {
  AlvoDoCanal alvo;
  alvo.nome = nome;
  if (pareceEnderecoDeRede(nome)) {
    std::string erro;
    alvo.rede = enderecoDeRede(nome, erro);
    if (!alvo.rede) throw FalhaAbertura(erro);
  } else {
    const auto mapa = mapeamentoAtual();
    const auto destino = resolve(*mapa, nome);
    if (!destino) throw FalhaAbertura(_("unknown port \"") + nome + _("\": not mapped, and not a device path or network address"));
    if (destino->simulada) throw FalhaAbertura(nome + _(" is the simulated scale: there is no wire to show"));
    alvo.dispositivo = destino->dispositivo;
    alvo.linha = destino->linha;
  }
  if (baud || formato) {
    // The settings by the mapping's own rules: a line parsed as the file's.
    const std::string linha = "X=/dev/null " + std::to_string(baud.value_or(alvo.linha.baud)) + " " +
                              formato.value_or(std::to_string(alvo.linha.bitsDeDados) + alvo.linha.paridade +
                                               std::to_string(alvo.linha.bitsDeParada));
    const auto lido = interpretaMapeamento(linha + "\n", "");
    if (!lido.avisos.empty() || !lido.portas.count("X")) {
      // A warning reads ":1: what"; the what is all there is to say.
      std::string porque = lido.avisos.empty() ? linha : lido.avisos.front();
      if (const auto p = porque.find(": "); p != std::string::npos) porque.erase(0, p + 2);
      throw FalhaAbertura(_("bad line settings: ") + porque);
    }
    alvo.linha = lido.portas.at("X").linha;
  }
  if (protocolo) alvo.protocolo = *protocolo;
  return alvo;
}

std::string descricaoDoAlvo(const AlvoDoCanal& alvo) {
  if (alvo.rede) return alvo.rede->texto() + (alvo.rede->rfc2217 ? " " + textoDaLinha(alvo.linha) : "");
  const std::string caminho = alvo.dispositivo == alvo.nome ? alvo.nome : alvo.nome + ": " + alvo.dispositivo;
  return caminho + " " + textoDaLinha(alvo.linha);
}

std::unique_ptr<Canal> abreCanal(const AlvoDoCanal& alvo, Prazo prazo) {
  if (alvo.rede) {
    auto canal = CanalRede::conecta(*alvo.rede, prazo);
    canal->ajustaLinha(alvo.linha);
    return canal;
  }
  return CanalSerial::abre(alvo.dispositivo, alvo.linha);
}

MarcadorDeQuadros marcadorDeQuadros(const AlvoDoCanal& alvo) {
  protocolos::Configuracao configuracao;
  if (!alvo.protocolo.empty()) configuracao.nome = alvo.protocolo;
  const protocolos::Protocolo* protocolo = protocolos::protocoloPorNome(configuracao.nome);
  // A frame protocol needs its options, which a bare name does not give.
  if (!protocolo || protocolos::confereConfiguracao(configuracao)) return {};
  auto leitor = std::make_shared<protocolos::Analisador>(*protocolo, configuracao);
  return [leitor](std::string_view bytes) {
    leitor->recebe(bytes);
    std::vector<std::string> quadros;
    for (const auto& l : leitor->tomaLeituras()) quadros.push_back(protocolos::textoDoPeso(l));
    return quadros;
  };
}

}  // namespace gravexlib
