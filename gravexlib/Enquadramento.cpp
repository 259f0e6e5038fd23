#include "gravexlib/Enquadramento.h"

#include <array>

namespace gravexlib {

namespace {

// One row per model code. The short-text models send a weight such as
// "   1.250 kg"; models 3 to 6 send a longer line with status, tare and net.
constexpr std::array<Enquadramento, 7> kEnquadramentos{{
    {kENQ, kSTX, kETX, 1, 32},  // 0 MERAK 20 ou 21
    {kENQ, kSTX, kETX, 1, 32},  // 1 MERAK 8
    {kENQ, kSTX, kETX, 1, 32},  // 2 MERAK 24 ou TDK VOX
    {kENQ, kSTX, kETX, 1, 96},  // 3 LS VOX
    {kENQ, kSTX, kETX, 1, 96},  // 4 KS VOX L
    {kENQ, kSTX, kETX, 1, 96},  // 5 KS VOX 1
    {kENQ, kSTX, kETX, 1, 96},  // 6 MERAK D
}};

bool controle(uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

const Enquadramento& enquadramentoDoModelo(int modelo) {
  if (modelo < 0 || modelo >= static_cast<int>(kEnquadramentos.size())) return kEnquadramentos[0];
  return kEnquadramentos[static_cast<std::size_t>(modelo)];
}

std::optional<std::string> LeitorDeQuadros::recebe(uint8_t byte) {
  if (byte == regra_->inicio) {
    dentro_ = true;
    texto_.clear();
    return std::nullopt;
  }
  if (!dentro_) return std::nullopt;
  if (byte == regra_->fim) {
    dentro_ = false;
    if (texto_.size() < regra_->minimo) return std::nullopt;
    std::string quadro = std::move(texto_);
    texto_.clear();
    return quadro;
  }
  if (controle(byte) || texto_.size() >= regra_->maximo) {
    descarta();
    return std::nullopt;
  }
  texto_.push_back(static_cast<char>(byte));
  return std::nullopt;
}

}  // namespace gravexlib
