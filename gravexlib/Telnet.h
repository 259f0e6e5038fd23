// The telnet layer of an RFC 2217 connection as pure functions: what goes on
// the wire for our data and the line settings, and an incremental reader that
// parts the server's bytes into data and commands. No sockets here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gravexlib/Mapeamento.h"

namespace gravexlib::telnet {

inline constexpr uint8_t kIAC = 255;
inline constexpr uint8_t kDONT = 254;
inline constexpr uint8_t kDO = 253;
inline constexpr uint8_t kWONT = 252;
inline constexpr uint8_t kWILL = 251;
inline constexpr uint8_t kSB = 250;
inline constexpr uint8_t kSE = 240;

inline constexpr uint8_t kBinario = 0;
inline constexpr uint8_t kSemGoAhead = 3;
inline constexpr uint8_t kPortaCom = 44;

// Client-to-server COM-PORT-OPTION commands; the server answers each with
// the same number plus 100.
inline constexpr uint8_t kAjustaBaud = 1;
inline constexpr uint8_t kAjustaBitsDeDados = 2;
inline constexpr uint8_t kAjustaParidade = 3;
inline constexpr uint8_t kAjustaParada = 4;
inline constexpr uint8_t kAjustaControle = 5;
inline constexpr uint8_t kRespostaDoServidor = 100;

// Our data with every 0xFF doubled, as telnet carries it.
std::string escapa(std::string_view dados);

// IAC SB COM-PORT-OPTION <comando> <valor, escaped> IAC SE.
std::string comandoPortaCom(uint8_t comando, std::string_view valor);

// The line settings as the four commands in the order RFC 2217 recommends
// (baud, data bits, parity, stop bits), then no flow control.
std::string comandosDaLinha(const LinhaSerial& linha);

// A telnet command the other side sent.
struct Comando {
  uint8_t verbo;  // kDO, kDONT, kWILL, kWONT, kSB (then `dados` holds it)
  uint8_t opcao;
  std::string dados;  // a subnegotiation's bytes after the option, unescaped
};

// Parts what comes from the server into data and commands, across any cut of
// the stream. A subnegotiation longer than kSubMaxima is dropped whole.
class LeitorTelnet {
 public:
  static constexpr std::size_t kSubMaxima = 512;
  // Appends the data bytes of `bytes` to `dados` and the commands to `comandos`.
  void recebe(std::string_view bytes, std::string& dados, std::vector<Comando>& comandos);

 private:
  enum class Estado { Dados, Iac, Opcao, Sub, SubIac };
  Estado estado_ = Estado::Dados;
  uint8_t verbo_ = 0;
  bool subLonga_ = false;
  std::string sub_;
};

// Our side of the option negotiation: we offer binary, suppress-go-ahead and
// the COM port option, and accept binary and suppress-go-ahead from the
// server. Answers only change of state (RFC 854's rule against loops) and
// refuses an option once, so that no server can keep us talking; never waits
// for an answer.
class Negociador {
 public:
  // What we say first, right after connecting.
  std::string abertura();
  // Our answer to one of the server's commands ("" when none is due).
  std::string responde(const Comando& comando);
  // The server said DONT COM-PORT-OPTION: it will not set the line.
  bool portaComRecusada() const { return portaComRecusada_; }

 private:
  std::array<bool, 256> nosso_{};     // we said WILL and it stands
  std::array<bool, 256> deles_{};     // we said DO and it stands
  std::array<bool, 256> recusamosNosso_{};  // WONT said once already
  std::array<bool, 256> recusamosDeles_{};  // DONT said once already
  bool portaComRecusada_ = false;
};

}  // namespace gravexlib::telnet
