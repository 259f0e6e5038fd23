/*
 * Parses the scale emulator's command line into an Opcoes and builds the bytes each frame puts on
 * the line. interpreta walks argv once, setting a field for each known option and its value, and
 * reports the first bad one through `erro`. pesoDoQuadro puts the frame number into the weight
 * text. bytesDoQuadro wraps that text in STX…ETX and, for the garbage and partial behaviours, puts
 * junk or a cut frame ahead of it.
 */
#include "Opcoes.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cstring>

namespace emulador {

namespace {

constexpr char kSTX = 0x02;
constexpr char kETX = 0x03;

// Accepts only a whole decimal integer within [minimo, maximo]: with range 0..1, "12" fails on the
// bound, "1x" on leftover text, "" on nothing read, and a value too big for int on the from_chars
// error.
std::optional<int> numero(const char* texto, int minimo, int maximo) {
  int valor = 0;
  const char* fim = texto + std::strlen(texto);
  const auto [resto, erro] = std::from_chars(texto, fim, valor);
  if (erro != std::errc() || resto != fim || resto == texto || valor < minimo || valor > maximo)
    return std::nullopt;
  return valor;
}

std::optional<Comportamento> comportamento(const std::string& nome) {
  if (nome == "normal") return Comportamento::Normal;
  if (nome == "silent") return Comportamento::Silenciosa;
  if (nome == "garbage") return Comportamento::Lixo;
  if (nome == "slow") return Comportamento::Lenta;
  if (nome == "partial") return Comportamento::Parcial;
  return std::nullopt;
}

std::string quadro(const std::string& peso) { return kSTX + peso + kETX; }

}  // namespace

const char* const kUso =
    "usage: gravex-scale-emulator [--weight TEXT] [--mode 0|1] [--every MS] [--baud N]\n"
    "                             [--behaviour normal|silent|garbage|slow|partial]\n"
    "                             [--delay MS] [--report]\n"
    "Opens a pseudo-terminal, prints its path on the first line and acts as a scale\n"
    "on it until stopped: frames are STX TEXT ETX.\n"
    "  --weight TEXT  the weight text sent in each frame; {n} is the frame number\n"
    "  --mode 0       answer every ENQ (0x05) with a frame (the default)\n"
    "  --mode 1       send a frame every --every MS (default 1000) unasked\n"
    "  --baud N       pace the bytes at N baud, 10 bits a byte (default: at once)\n"
    "  --behaviour    silent: never answer; garbage: junk and a bad frame before\n"
    "                 each frame; slow: answer --delay MS late (default 2000);\n"
    "                 partial: an unfinished frame before each frame\n"
    "  --report       print \"sent TEXT\" once each frame is on the line\n";

// Returning no options with an empty `erro` means help was asked for; a non-empty `erro` is the
// complaint to print. A repeated option overwrites the earlier value.
std::optional<Opcoes> interpreta(int argc, char** argv, std::string& erro) {
  Opcoes o;
  for (int i = 1; i < argc; ++i) {
    const std::string nome = argv[i];
    if (nome == "--help" || nome == "-h") {
      erro.clear();
      return std::nullopt;
    }
    if (nome == "--report") {
      o.relata = true;
      continue;
    }
    static const char* const kComValor[] = {"--weight", "--mode",      "--every",   "--baud",
                                            "--delay",  "--behaviour", "--behavior"};
    // An option not in this list stops parsing at once, and so does a listed one that ends argv
    // without its value.
    if (std::find(std::begin(kComValor), std::end(kComValor), nome) == std::end(kComValor)) {
      erro = "unknown option " + nome;
      return std::nullopt;
    }
    if (i + 1 >= argc) {
      erro = nome + " needs a value";
      return std::nullopt;
    }
    const char* valor = argv[++i];
    std::optional<int> n;
    if (nome == "--weight") {
      o.peso = valor;
      continue;
    } else if (nome == "--mode") {
      n = numero(valor, 0, 1);
      if (n) o.modo = *n;
    } else if (nome == "--every") {
      n = numero(valor, 1, 3600000);
      if (n) o.acadaMs = *n;
    } else if (nome == "--baud") {
      n = numero(valor, 1, 4000000);
      if (n) o.baud = *n;
    } else if (nome == "--delay") {
      n = numero(valor, 0, 3600000);
      if (n) o.atrasoMs = *n;
    } else if (nome == "--behaviour" || nome == "--behavior") {
      const auto c = comportamento(valor);
      if (c) {
        o.comportamento = *c;
        continue;
      }
    }
    // Only numeric options and a behaviour name that matched nothing get here, so an empty n means
    // the value was rejected.
    if (!n) {
      erro = "bad value for " + nome + ": " + valor;
      return std::nullopt;
    }
  }
  return o;
}

std::string pesoDoQuadro(const Opcoes& opcoes, unsigned numero) {
  std::string peso = opcoes.peso;
  // The search resumes at the inserted number, which holds no braces, so "{n}-{n}" for frame 12
  // becomes "12-12".
  for (auto pos = peso.find("{n}"); pos != std::string::npos; pos = peso.find("{n}", pos))
    peso.replace(pos, 3, std::to_string(numero));
  return peso;
}

std::string bytesDoQuadro(const Opcoes& opcoes, unsigned numero) {
  const std::string peso = pesoDoQuadro(opcoes, numero);
  switch (opcoes.comportamento) {
    case Comportamento::Lixo: {
      // Noise with a stray ETX, a frame with a control byte inside, a frame
      // too long for any model, then the real one.
      const std::string ruido = std::string("\xFF\x00noise", 7) + kETX + '\x15';
      // The explicit length 7 keeps the NUL byte inside the noise instead of ending the string
      // there.
      return ruido + kSTX + "1\x07" "2" + kETX + quadro(std::string(120, '9')) + quadro(peso);
    }
    case Comportamento::Parcial:
      // A lone STX with half the text rounded up and no ETX: an 8-character weight sends 4 of its
      // characters, then the whole frame.
      return kSTX + peso.substr(0, (peso.size() + 1) / 2) + quadro(peso);
    default:
      return quadro(peso);
  }
}

}  // namespace emulador
