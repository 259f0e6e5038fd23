#include "gravexlib/emulador/LinhaTrocada.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace emulador {

std::string recebidoComOutraVelocidade(std::string_view bytes, int baudEmissor, int baudReceptor) {
  if (baudEmissor == baudReceptor || baudEmissor <= 0 || baudReceptor <= 0) return std::string(bytes);
  // The line, one level per sender bit: start 0, 8 data bits LSB first,
  // stop 1; idle (1) after the last.
  std::vector<bool> linha;
  linha.reserve(bytes.size() * 10 + 10);
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    linha.push_back(false);
    for (int i = 0; i < 8; ++i) linha.push_back((b >> i) & 1);
    linha.push_back(true);
  }
  const double duracao = static_cast<double>(linha.size()) / baudEmissor;  // seconds on the wire
  const auto nivel = [&](double t) {
    const auto i = static_cast<std::size_t>(t * baudEmissor);
    return i >= linha.size() ? true : static_cast<bool>(linha[i]);
  };
  // The receiver looks for a falling edge at its own pace (a sixteenth of
  // its bit), then samples the middle of each of its bits.
  const double bit = 1.0 / baudReceptor;
  const double passo = bit / 16;
  std::string recebido;
  bool anterior = true;
  for (double t = 0; t < duracao;) {
    const bool agora = nivel(t);
    if (!(anterior && !agora)) {
      anterior = agora;
      t += passo;
      continue;
    }
    if (nivel(t + bit / 2)) {  // a glitch, not a start bit
      anterior = true;
      t += passo;
      continue;
    }
    uint8_t b = 0;
    for (int i = 0; i < 8; ++i)
      if (nivel(t + bit * (1.5 + i))) b = static_cast<uint8_t>(b | (1u << i));
    recebido += static_cast<char>(b);
    // A missing stop bit is a framing error: the byte still comes (as
    // Linux gives it without INPCK), and the receiver waits for the line to
    // go high before it looks for the next start.
    t += bit * 9.5;
    anterior = nivel(t);
  }
  return recebido;
}

int baudDaVelocidade(speed_t velocidade) {
  static constexpr std::pair<speed_t, int> kTabela[] = {
      {B50, 50},       {B75, 75},       {B110, 110},       {B134, 134},       {B150, 150},
      {B200, 200},     {B300, 300},     {B600, 600},       {B1200, 1200},     {B1800, 1800},
      {B2400, 2400},   {B4800, 4800},   {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
      {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B500000, 500000},
      {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000}};
  for (const auto& [v, baud] : kTabela)
    if (v == velocidade) return baud;
  return 0;
}

}  // namespace emulador
