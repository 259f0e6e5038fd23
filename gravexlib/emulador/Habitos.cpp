/*
 * Implements the emulator's habits as pure helpers: parsing and naming the --habit list, deciding
 * which habits fit a protocol, and turning received bytes and outgoing frames into what a scale
 * with that habit would do. kNomes is the one table from habit to command-line name, used in both
 * directions. The request parser leaves unread bytes in the caller's string between calls, so the
 * same buffer must be passed each time.
 */
#include "gravexlib/emulador/Habitos.h"

#include <algorithm>
#include <utility>

#include "gravexlib/protocolos/RespostasDeErro.h"
#include "platform/Texto.h"
#include "platform/Traducao.h"

namespace emulador {

namespace {

// The order here is the order of the list nomesDosHabitos builds.
constexpr std::pair<Habito, const char*> kNomes[] = {
    {Habito::RespondeErro, "error-reply"}, {Habito::Eco, "echo"},        {Habito::Demora, "late"},
    {Habito::EsperaXon, "xon"},            {Habito::SoNaMudanca, "on-change"}, {Habito::Rapida, "fast"},
    {Habito::EmPedacos, "split"},          {Habito::SomaNoFim, "checksum"},
};

constexpr char kXon = '\x11', kXoff = '\x13';

// These bytes are ignored when matching requests, since line ends and XON/XOFF may surround or
// interleave a request.
bool soFluxoOuFimDeLinha(char c) { return c == '\r' || c == '\n' || c == kXon || c == kXoff; }

std::string semFluxoNemFimDeLinha(std::string_view s) {
  std::string r;
  for (char c : s)
    if (!soFluxoOuFimDeLinha(c)) r += c;
  return r;
}

}  // namespace

bool Habitos::tem(Habito h) const { return std::find(lista.begin(), lista.end(), h) != lista.end(); }

const char* nomeDoHabito(Habito h) {
  // An enum value missing from kNomes gets an empty name.
  for (const auto& [habito, nome] : kNomes)
    if (habito == h) return nome;
  return "";
}

std::optional<Habitos> habitosDe(std::string_view nomes) {
  Habitos h;
  while (true) {
    const auto virgula = nomes.find(',');
    // With no comma left, substr(0, npos) takes the rest as the last name. An empty name, as in
    // "echo,," or an empty string, matches nothing and fails the whole list.
    const std::string_view nome = nomes.substr(0, virgula);
    const auto it = std::find_if(std::begin(kNomes), std::end(kNomes), [&](const auto& n) { return nome == n.second; });
    if (it == std::end(kNomes)) return std::nullopt;
    // A duplicate is kept once, in first-seen order: "echo,late,echo" gives echo then late.
    if (!h.tem(it->first)) h.lista.push_back(it->first);
    if (virgula == std::string_view::npos) return h;
    nomes.remove_prefix(virgula + 1);
  }
}

std::string nomesDosHabitos() {
  std::string s;
  for (const auto& n : kNomes) s += (s.empty() ? "" : ", ") + std::string(n.second);
  return s;
}

std::string textoDosHabitos() {
  return std::string(
      _("  --habit LIST   a real scale's habits, comma-separated: error-reply (an\n"
        "                 error answer to what it does not understand), echo (every\n"
        "                 byte received first, as a 2-wire RS-485 adapter), late\n"
        "                 (answers 200 to 600 ms late), xon (silent until XON),\n"
        "                 on-change (sends only while its weight changes), fast (50\n"
        "                 frames a second), split (frames in three pieces with\n"
        "                 pauses), checksum (a checksum byte after CR or ETX)\n"));
}

bool habitoSeAplica(Habito h, const protocolos::Protocolo& p) {
  // A protocol with a default request is one the scale answers; without one, the scale sends by
  // itself.
  const bool pedido = !p.pedidoPadrao.empty();
  switch (h) {
    case Habito::RespondeErro:
    case Habito::Eco:
    case Habito::Demora: return pedido;
    case Habito::SoNaMudanca:
    case Habito::Rapida: return !pedido;
    case Habito::SomaNoFim: {
      protocolos::Configuracao c;
      c.protocolo = &p;
      // A frame is built from an otherwise default configuration only to see which byte its frames
      // end with.
      const std::string q = protocolos::quadroDe(c, {});
      // A frame whose own rule already has an optional checksum keeps it.
      return !q.empty() && (q.back() == '\r' || q.back() == '\x03') && p.soma == protocolos::Soma::Nenhuma;
    }
    default: return true;
  }
}

std::string respostaDeErro(const protocolos::Configuracao& c) {
  const auto& erros = protocolos::respostasDeErro(*c.protocolo);
  // Answers NAK (0x15) when the protocol lists no error answer, otherwise the first one listed.
  return erros.empty() ? std::string("\x15") : std::string(erros.front());
}

std::vector<char> pedidosEstritos(std::string& recebidos, const protocolos::Configuracao& c) {
  const protocolos::Protocolo& p = *c.protocolo;
  // Known requests are stripped the same way as the input, so an entry "P\r" still matches a
  // received line "P".
  std::vector<std::pair<std::string, char>> conhecidos{{semFluxoNemFimDeLinha(protocolos::pedidoDe(c)), 'P'}};
  for (const std::string_view outro : p.outrosPedidos) conhecidos.emplace_back(semFluxoNemFimDeLinha(outro), 'P');
  // Tare and zero are checked after the weight requests, and qual returns the first match, so
  // bytes shared with a weight request count as 'P'.
  conhecidos.emplace_back(semFluxoNemFimDeLinha(p.tara), 'T');
  conhecidos.emplace_back(semFluxoNemFimDeLinha(p.zero), 'Z');
  const std::string pedido = protocolos::pedidoDe(c);
  // A request that ends in CR or LF: the scale reads lines ended so.
  const bool porLinha = !pedido.empty() && (pedido.back() == '\r' || pedido.back() == '\n');
  const auto qual = [&](const std::string& nucleo) {
    for (const auto& [bytes, acao] : conhecidos)
      if (!bytes.empty() && bytes == nucleo) return acao;
    return 'E';
  };
  std::vector<char> acoes;
  if (porLinha) {
    // Lines end on the request's own last byte. With request "W\r", the input "W\rX\r" gives 'P',
    // then 'E' for X when X is no other known request.
    const char fim = pedido.back();
    for (auto pos = recebidos.find(fim); pos != std::string::npos; pos = recebidos.find(fim)) {
      const std::string nucleo = semFluxoNemFimDeLinha(std::string_view(recebidos).substr(0, pos));
      recebidos.erase(0, pos + 1);
      // Blank lines, such as the LF of a CRLF pair, produce no action.
      if (!nucleo.empty()) acoes.push_back(qual(nucleo));
    }
    // A line that never ends is junk all the same.
    if (recebidos.size() > 64) {
      // More than 64 bytes without an ending are thrown away as one 'E', so the buffer stays
      // bounded.
      recebidos.clear();
      acoes.push_back('E');
    }
    return acoes;
  }
  // Otherwise every byte is a request of its own, so only one-byte entries can match here.
  for (char b : recebidos)
    if (!soFluxoOuFimDeLinha(b)) acoes.push_back(qual(std::string(1, b)));
  recebidos.clear();
  return acoes;
}

int demoraDaResposta(unsigned numero, uint32_t semente) {
  // A small mixing hash: different and repeatable for each answer.
  uint32_t x = numero * 2654435761u ^ (semente + 0x9E3779B9u);
  x ^= x >> 15;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  // x % 401 is 0 to 400, so the delay runs from 200 to 600 ms inclusive.
  return 200 + static_cast<int>(x % 401);
}

std::vector<std::string> emPedacos(const std::string& quadro) {
  // Frames under three bytes cannot be cut into three non-empty pieces, so they go whole.
  if (quadro.size() < 3) return {quadro};
  // For a 10-byte frame, a=3 and b=6: pieces of 3, 3 and 4 bytes, with the remainder going to the
  // last piece with the frame's end.
  const std::size_t a = quadro.size() / 3, b = 2 * quadro.size() / 3;
  return {quadro.substr(0, a), quadro.substr(a, b - a), quadro.substr(b)};
}

std::string comSomaNoFim(std::string quadro) {
  // Frames not ending in CR or ETX are returned unchanged.
  if (quadro.empty() || (quadro.back() != '\r' && quadro.back() != '\x03')) return quadro;
  unsigned soma = 0;
  for (char c : quadro) soma += static_cast<uint8_t>(c);
  // The added byte clears the low 7 bits of the total. A sum whose low bits are 0x0D gets 0x73,
  // and 0x0D+0x73=0x80; a sum already at 0 gets 0x00.
  quadro += static_cast<char>((0x80 - (soma & 0x7F)) & 0x7F);
  return quadro;
}

}  // namespace emulador
