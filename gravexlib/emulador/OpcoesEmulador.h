// gravex-scale-emulator's command line, and the bytes it sends for each
// weight by the behaviour chosen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gravexlib/emulador/Habitos.h"
#include "gravexlib/protocolos/Protocolo.h"

namespace emulador {

enum class Comportamento { Normal, Silenciosa, Lixo, Lenta, Parcial };

struct Opcoes {
  std::string peso = "   1.250 kg";  // "{n}" stands for the frame number
  int modo = 0;                      // 0: answers each ENQ; 1: sends on its own
  int acadaMs = 1000;                // mode 1: one frame this often
  int baud = 0;                      // 0: bytes go out at once
  Comportamento comportamento = Comportamento::Normal;
  int atrasoMs = 2000;               // how late a slow scale answers
  bool relata = false;               // a line on stdout for every frame sent
  protocolos::Configuracao protocolo;  // enq unless --protocol says
  // The state of each frame in turn, over and over (frame n has estados[(n-1) % size]).
  std::vector<protocolos::Estado> estados{protocolos::Estado::Ok};
  double ruido = 0;                  // the chance of each bit sent being flipped
  uint32_t semente = 1;              // of the noise, for runs that repeat
  // The load on the scale (--load KG), in place of --weight: the weight shown
  // is the load plus the error set for it (--error-at LOAD=ERR), in kg.
  std::optional<protocolos::Decimal> carga;
  // --control FILE: the load read from this file before each frame, so that
  // a test or a person changes it while the scale runs (--load, or 0, while
  // the file is missing or holds no number).
  std::string controle;
  std::vector<std::pair<protocolos::Decimal, protocolos::Decimal>> errosPorCarga;
  Habitos habitos;                   // --habit: a real scale's habits (Habitos.h)
};

// What the command line asks for: the options to run with, or a text to
// print before ending with `codigo` (help or version on standard output with
// 0, a complaint on standard error with 2).
struct Interpretacao {
  std::optional<Opcoes> opcoes;
  std::string texto;
  int codigo = 0;
};
Interpretacao interpreta(int argc, char** argv);

// The usage text (--help), with the protocols of the registry.
std::string uso();

// The weight text of frame number `numero`; with a load, the load plus its
// error ("  15.005 kg").
std::string pesoDoQuadro(const Opcoes& opcoes, unsigned numero);

// The weight, unit and state frame `numero` stands for, less `tara`: what
// the last tare or zero took off, so that the scale shows the net weight.
protocolos::PesoEnviado pesoEnviado(const Opcoes& opcoes, unsigned numero, protocolos::Decimal tara = {0, 0});

// The weight a report line gives for frame `numero`: its text as given,
// or once a tare or zero took `tara` off, the net weight the frame says.
std::string pesoRelatado(const Opcoes& opcoes, unsigned numero, protocolos::Decimal tara);

// What goes on the line for one weight: the frame, preceded by junk or a
// broken frame for the garbage and partial behaviours, bits flipped by the
// noise. `tara` as in pesoEnviado (enq has no tare: its text goes as it is).
std::string bytesDoQuadro(const Opcoes& opcoes, unsigned numero, protocolos::Decimal tara = {0, 0});

// What the scale was asked in the bytes received so far: 'P' a weight, 'T'
// a tare, 'Z' a zero, in order. The requests found are taken out of
// `recebidos`, and what can be no request's start is dropped.
std::vector<char> pedidosEm(std::string& recebidos, const Opcoes& opcoes);

// The bytes of an answer to 'T' or 'Z', noise included.
std::string bytesDaResposta(const Opcoes& opcoes, char comando, unsigned numero);

}  // namespace emulador
