// Habits of real scales the emulator can take on (--habit), named by what
// they do: what a scale answers to bytes it does not understand, an RS-485
// adapter's echo, a late answer, flow control, how often and in how many
// pieces frames go out. Pure: main.cpp applies them to the line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gravexlib/protocolos/Protocolo.h"

namespace emulador {

enum class Habito {
  RespondeErro,  // error-reply: an error answer to anything not understood
  Eco,           // echo: every byte received comes back first (2-wire RS-485)
  Demora,        // late: each answer 200 to 600 ms late
  EsperaXon,     // xon: says nothing until it gets XON (0x11)
  SoNaMudanca,   // on-change: sends by itself only while its weight changes
  Rapida,        // fast: sends by itself 50 frames a second
  EmPedacos,     // split: each frame in three pieces with pauses between
  SomaNoFim,     // checksum: a checksum byte after a frame's CR or ETX
};

struct Habitos {
  std::vector<Habito> lista;
  bool tem(Habito h) const;
};

// "echo,late" → the habits; nullopt for a name not known.
std::optional<Habitos> habitosDe(std::string_view nomes);
// Every habit's name, comma-separated, for the help text.
std::string nomesDosHabitos();
// The --habit lines of the help text.
std::string textoDosHabitos();
// Whether a habit changes anything for a scale of this protocol (bench and
// tests skip the cells where it does not): a request habit needs a
// request, a sending habit a scale that sends by itself, the checksum a
// frame that ends in CR or ETX.
bool habitoSeAplica(Habito h, const protocolos::Protocolo& p);
const char* nomeDoHabito(Habito h);

// What an error-reply scale answers to bytes it does not understand, by the
// shape of its requests: a line ("ES"), a status line, or a NAK.
std::string respostaDeErro(const protocolos::Configuracao& c);

// An error-reply scale reads its input as its own requests: lines ended as
// its request ends, or single bytes; CR, LF, XON and XOFF alone are
// nothing. Returns, in order, 'P' a weight, 'T' a tare, 'Z' a zero and 'E'
// a request not understood; the bytes read are taken out of `recebidos`.
std::vector<char> pedidosEstritos(std::string& recebidos, const protocolos::Configuracao& c);

// How late answer number `numero` comes, in ms (200 to 600), the same for
// the same seed.
int demoraDaResposta(unsigned numero, uint32_t semente);

// A frame cut in three pieces (the last with its end), for split.
std::vector<std::string> emPedacos(const std::string& quadro);
inline constexpr int kPausaEntrePedacosMs = 40;

// The frame with its checksum byte after a final CR or ETX: the byte that
// makes the 7-bit sum of the frame zero.
std::string comSomaNoFim(std::string quadro);

}  // namespace emulador
