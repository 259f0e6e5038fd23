// Server-sent events read from the bytes of a stream as they come, in
// pieces of any size, by the rules a browser's EventSource follows: lines
// end with CRLF, LF or CR; "data" lines are joined by "\n"; a blank line ends
// an event; "retry" sets the wait before reconnecting; lines starting with
// ':' are comments. What one event may hold is bounded, so a peer that never
// ends a line or an event cannot make us keep more than the bound.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace service {

struct EventoSse {
  std::string tipo;   // the "event" field; empty for an ordinary message
  std::string dados;  // the "data" lines joined by "\n"
  // The event grew past the bound and was dropped as it came: only its end
  // is told, with no fields.
  bool grandeDemais = false;
};

class LeitorEventos {
 public:
  static constexpr std::size_t kTamanhoMaximo = 64 * 1024;

  explicit LeitorEventos(std::size_t tamanhoMaximo = kTamanhoMaximo) : maximo_(tamanhoMaximo) {}

  // Reads the next bytes of the stream; the events they complete, in order.
  std::vector<EventoSse> alimenta(std::string_view bytes);

  // The last valid "retry" of the stream, if any.
  std::optional<std::chrono::milliseconds> retry() const { return retry_; }

  // Bytes held for the event under way (never above the bound).
  std::size_t retidos() const { return linha_.size() + dados_.size() + tipo_.size(); }

 private:
  void acrescenta(std::string_view pedaco);
  void terminaLinha(std::vector<EventoSse>& eventos);

  std::size_t maximo_;
  std::string linha_;         // the line under way
  std::string dados_, tipo_;  // the event under way
  bool linhaComBytes_ = false;
  bool crNoFim_ = false;      // the last piece ended with CR: an LF first in the next one ends no line
  bool primeiraLinha_ = true;  // where a byte order mark may stand
  bool descartando_ = false;   // inside an event past the bound, up to its blank line
  std::optional<std::chrono::milliseconds> retry_;
};

}  // namespace service
