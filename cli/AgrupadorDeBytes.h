// gravex monitor's lines: the bytes that come together on the wire shown
// together. A slow line hands its bytes over one or two at a time; a line
// of them each would hide the frame. A group ends where the protocol's frame
// ends, where the line goes quiet for a few character times, or when it
// fills a line of the view. Pure: the times are given, not read.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gravexlib/AbreCanal.h"
#include "gravexlib/protocolos/Protocolo.h"

namespace cli {

class AgrupadorDeBytes {
 public:
  using Duracao = std::chrono::steady_clock::duration;

  // Bytes that came together, from `inicio` (since the monitor started),
  // and the readings of the frames they end.
  struct Grupo {
    Duracao inicio{};
    std::string bytes;
    std::vector<std::string> quadros;
  };

  // `silencio`: a quiet line this long ends a group. `quadros` marks the
  // frames (none: no protocol to cut them).
  AgrupadorDeBytes(Duracao silencio, std::size_t bytesPorLinha, gravexlib::MarcadorDeQuadros quadros);

  // Bytes that came at `quando`: the groups they end, oldest first.
  std::vector<Grupo> recebe(std::string_view bytes, Duracao quando);
  // When the line counts as quiet unless more bytes come; none when it is
  // quiet already.
  std::optional<Duracao> prazo() const;
  // The line was quiet up to `agora`: the group under way, once its silence
  // has passed.
  std::optional<Grupo> quieto(Duracao agora);
  // What is under way, at the end.
  std::optional<Grupo> esvazia();

 private:
  std::optional<Grupo> fecha();

  Duracao silencio_;
  std::size_t bytesPorLinha_;
  gravexlib::MarcadorDeQuadros quadros_;
  Grupo atual_;
  Duracao ultimo_{};          // when the last byte came
  bool semSilencio_ = false;  // bytes came since the line was last quiet
};

// How long a quiet line ends a group: four characters' time at the line's
// settings, and never under 20 ms (a USB adapter hands bytes over every
// 16 ms, whatever the baud rate).
AgrupadorDeBytes::Duracao silencioDaLinha(const protocolos::LinhaSerial& linha);

}  // namespace cli
