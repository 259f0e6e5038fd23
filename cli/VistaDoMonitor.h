// gravex monitor: the wire as it is. Every byte that comes, with its time
// since the start, in hex and as text; where the protocol's parser finds a
// frame, a line marking it. On a terminal the lines scroll under a status
// line redrawn in place; down a pipe plain lines only.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace cli {

class VistaDoMonitor {
 public:
  using Duracao = std::chrono::steady_clock::duration;
  static constexpr std::size_t kBytesPorLinha = 16;

  // `titulo` names the path and its settings in the status line.
  VistaDoMonitor(std::ostream& saida, bool terminal, std::string titulo);
  ~VistaDoMonitor();
  VistaDoMonitor(const VistaDoMonitor&) = delete;
  VistaDoMonitor& operator=(const VistaDoMonitor&) = delete;

  // Bytes that came together, `quando` after the start: 16 to a line.
  void bytes(Duracao quando, std::string_view bytes);
  // A frame the protocol found, as its parser reads it.
  void quadro(Duracao quando, std::string_view leitura);
  // Something about the path itself (lost, back).
  void aviso(Duracao quando, std::string_view texto);
  // Gives the terminal back and says what was seen.
  void encerra();

 private:
  void linha(const std::string& texto);
  void status();

  std::ostream& saida_;
  bool terminal_;
  std::string titulo_;
  bool statusNaTela_ = false;
  uint64_t totalBytes_ = 0, quadros_ = 0;
};

// "  12.345  " : seconds since the start, right aligned, milliseconds.
std::string tempoDoMonitor(VistaDoMonitor::Duracao quando);

}  // namespace cli
