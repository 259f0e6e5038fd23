/*
 * Opens the path a command or window names, sets the sweep's options by the path's kind and runs
 * it; the other two functions turn a find or a line setting into the words and text written out.
 */
#include "gravexlib/DeteccaoNoAlvo.h"

#include <chrono>

namespace gravexlib {

Deteccao detectaNoAlvo(const AlvoDoCanal& alvo, std::function<bool()> interrompida,
                       std::function<void(const Progresso&)> progresso) {
  auto canal = abreCanal(alvo.destino, std::chrono::steady_clock::now() + std::chrono::milliseconds(kPrazoDeConexaoMs));
  const bool rede = destinoDeRede(alvo.destino);
  OpcoesDeDeteccao opcoes;
  opcoes.ajustaLinha = !rede || alvo.destino.dispositivo.rfind("rfc2217://", 0) == 0;
  // An RFC 2217 server sets its port after the command has crossed.
  if (rede) opcoes.aposAjuste = std::chrono::milliseconds(50);
  opcoes.interrompida = std::move(interrompida);
  opcoes.progresso = std::move(progresso);
  return detecta(*canal, opcoes);
}

std::vector<std::string> palavrasDoAchado(const AlvoDoCanal& alvo, const Deteccao& d) {
  std::vector<std::string> p{alvo.destino.dispositivo};
  if (!d.semLinha) {
    p.push_back(std::to_string(d.linha->baud));
    // With 8 data bits, parity 'N' and 1 stop bit this gives "8N1", after the baud word such as
    // "9600".
    p.push_back(std::to_string(d.linha->bitsDeDados) + d.linha->paridade + std::to_string(d.linha->bitsDeParada));
  }
  if (d.protocolo != &protocolos::protocoloPadrao()) p.push_back("protocol=" + std::string(d.protocolo->nome));
  return p;
}

std::string textoDaLinha(const LinhaSerial& l) {
  return std::to_string(l.baud) + " " + std::to_string(l.bitsDeDados) + l.paridade + std::to_string(l.bitsDeParada);
}

}  // namespace gravexlib
