// How each scale model frames its weight on the serial line, and the reader
// that picks whole frames out of the bytes as they come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace gravexlib {

inline constexpr uint8_t kENQ = 0x05;
inline constexpr uint8_t kSTX = 0x02;
inline constexpr uint8_t kETX = 0x03;

// One model's framing: the byte that asks for a weight (mode 0), the bytes
// around the weight text, and the lengths of text the model can send.
struct Enquadramento {
  uint8_t pedido;
  uint8_t inicio;
  uint8_t fim;
  std::size_t minimo;
  std::size_t maximo;
};

// The row for a model code; codes outside the table use model 0's row.
const Enquadramento& enquadramentoDoModelo(int modelo);

// Collects bytes into frames. Bytes outside a frame, a frame with a control
// byte in its text and a frame whose text is too short or too long are
// skipped up to the next start byte; a start byte inside a frame abandons
// the unfinished one and starts anew.
class LeitorDeQuadros {
 public:
  explicit LeitorDeQuadros(const Enquadramento& regra) : regra_(&regra) {}
  // The text of the frame this byte completes, if it completes a valid one.
  std::optional<std::string> recebe(uint8_t byte);
  void descarta() { dentro_ = false; texto_.clear(); }

 private:
  const Enquadramento* regra_;
  bool dentro_ = false;
  std::string texto_;
};

}  // namespace gravexlib
