#include "cli/AgrupadorDeBytes.h"

#include <algorithm>

namespace cli {

AgrupadorDeBytes::AgrupadorDeBytes(Duracao silencio, std::size_t bytesPorLinha, gravexlib::MarcadorDeQuadros quadros)
    : silencio_(silencio), bytesPorLinha_(std::max<std::size_t>(bytesPorLinha, 1)), quadros_(std::move(quadros)) {}

std::vector<AgrupadorDeBytes::Grupo> AgrupadorDeBytes::recebe(std::string_view bytes, Duracao quando) {
  std::vector<Grupo> feitos;
  // Bytes after a silence start a group of their own.
  if (auto g = quieto(quando)) feitos.push_back(std::move(*g));
  ultimo_ = quando;
  if (!bytes.empty()) semSilencio_ = true;
  // One byte at a time, so that a group ends exactly where its frame does.
  for (const char c : bytes) {
    if (atual_.bytes.empty()) atual_.inicio = quando;
    atual_.bytes += c;
    bool fim = atual_.bytes.size() >= bytesPorLinha_;
    if (quadros_) {
      auto lidos = quadros_(std::string_view(&c, 1));
      fim = fim || !lidos.empty();
      for (auto& l : lidos) atual_.quadros.push_back(std::move(l));
    }
    if (fim)
      if (auto g = fecha()) feitos.push_back(std::move(*g));
  }
  return feitos;
}

std::optional<AgrupadorDeBytes::Duracao> AgrupadorDeBytes::prazo() const {
  if (!semSilencio_) return std::nullopt;
  return ultimo_ + silencio_;
}

std::optional<AgrupadorDeBytes::Grupo> AgrupadorDeBytes::quieto(Duracao agora) {
  if (!semSilencio_ || agora < ultimo_ + silencio_) return std::nullopt;
  semSilencio_ = false;
  // A frame that may end with the silence (an optional checksum) ends, even
  // one whose first bytes filled a line already.
  if (quadros_)
    for (auto& l : quadros_({})) atual_.quadros.push_back(std::move(l));
  return fecha();
}

std::optional<AgrupadorDeBytes::Grupo> AgrupadorDeBytes::esvazia() {
  if (auto g = quieto(ultimo_ + silencio_)) return g;
  return fecha();
}

std::optional<AgrupadorDeBytes::Grupo> AgrupadorDeBytes::fecha() {
  if (atual_.bytes.empty() && atual_.quadros.empty()) return std::nullopt;
  Grupo g = std::move(atual_);
  atual_ = Grupo{};
  return g;
}

AgrupadorDeBytes::Duracao silencioDaLinha(const protocolos::LinhaSerial& linha) {
  using namespace std::chrono;
  const int bits = 1 + linha.bitsDeDados + (linha.paridade == 'N' ? 0 : 1) + linha.bitsDeParada;
  using Duracao = AgrupadorDeBytes::Duracao;
  const auto quatro = duration_cast<Duracao>(duration<double>(4.0 * bits / std::max(linha.baud, 1)));
  return std::max<Duracao>(quatro, milliseconds(20));
}

}  // namespace cli
