#include "gravexlib/protocolos/Protocolo.h"

namespace protocolos {

namespace {

// No protocol's frame comes near this: bytes that keep a frame "under way"
// past it are junk, and the reader's memory stays bounded.
constexpr std::size_t kMaximoPendente = 4096;

bool mesmaLeitura(const Leitura& a, const Leitura& b) {
  return a.estado == b.estado && a.peso == b.peso && a.unidade == b.unidade &&
         a.textoComoVeio == b.textoComoVeio;
}

}  // namespace

Analisador::Analisador(const Protocolo& protocolo, Configuracao configuracao, int modelo, bool confirmaValido)
    : protocolo_(&protocolo), configuracao_(std::move(configuracao)), modelo_(modelo), confirmaValido_(confirmaValido) {}

void Analisador::recebe(std::string_view bytes) {
  contagem_.bytes += bytes.size();
  pendente_.append(bytes);
  analisa(false);
}

void Analisador::silencio() { analisa(true); }

std::vector<Leitura> Analisador::tomaLeituras() {
  std::vector<Leitura> leituras;
  leituras.swap(leituras_);
  return leituras;
}

void Analisador::recomeca() {
  pendente_.clear();
  leituras_.clear();
  contagem_ = {};
  comecado_ = false;
  anterior_.reset();
}

void Analisador::analisa(bool silencio) {
  const Contexto contexto{&configuracao_, modelo_};
  std::size_t inicio = 0;
  comecado_ = false;
  while (inicio < pendente_.size()) {
    const std::string_view resto(pendente_.data() + inicio, pendente_.size() - inicio);
    Casamento c = protocolo_->casa(resto, silencio, contexto);
    if (c.tipo == Casamento::Incompleto && resto.size() > kMaximoPendente) c = {Casamento::Invalido, 1};
    if (c.tipo == Casamento::Incompleto) {
      comecado_ = true;
      break;
    }
    // Every answer but "incomplete" moves on by at least one byte.
    const std::size_t tamanho = c.tamanho == 0 ? 1 : std::min(c.tamanho, resto.size());
    const std::string_view quadro = resto.substr(0, tamanho);
    switch (c.tipo) {
      case Casamento::Quadro: {
        Decodificado d = protocolo_->decodifica(quadro, contexto);
        if (d.tipo == Decodificado::Leitura) {
          d.leitura.bruto.assign(quadro);
          ++contagem_.quadros;
          entrega(std::move(d.leitura));
        } else if (d.tipo == Decodificado::SomaErrada) {
          ++contagem_.somaErrada;
        } else {
          contagem_.semQuadro += tamanho;
        }
        break;
      }
      case Casamento::Invalido: contagem_.semQuadro += tamanho; break;
      default: break;
    }
    inicio += tamanho;
  }
  pendente_.erase(0, inicio);
}

void Analisador::entrega(Leitura leitura) {
  if (leitura.resposta) {
    leituras_.push_back(std::move(leitura));
    return;
  }
  // A weight that needs its twin counts only when the frame before it said
  // the same: a change the frame's own check missed then never passes on
  // its own, as two frames changed alike are all but impossible.
  const bool valido = leitura.estado == Estado::Ok || leitura.estado == Estado::Negativo;
  const bool exigeGemeo = configuracao_.confirma >= 2 || (confirmaValido_ && valido);
  const bool confirmada = anterior_ && mesmaLeitura(*anterior_, leitura);
  anterior_ = leitura;
  if (!exigeGemeo || confirmada) leituras_.push_back(std::move(leitura));
}

}  // namespace protocolos
