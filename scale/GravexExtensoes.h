// Extra exports of our own libGravex.so, beyond the five of the scale
// library's contract. Optional: a program looks them up with dlsym and does
// without them when a library lacks them (the vendor's, the test doubles).
#pragma once

#include <stdint.h>

#include <array>
#include <string_view>

extern "C" {

// Why the last _AbrePortaSerial failed, in words a user can act on (no such
// device, device busy, permission denied and the dialout group), or, after a
// _Gravex that gave an empty weight, why it did ("no answer from COM1 within
// 1000 ms"); "" after a success or when nothing was tried. Owned by the
// library: copy it.
const char* GravexMotivo();

// The port mapping file's problems, one per line "<file>:<line>: <what>";
// "" when there are none. Owned by the library: copy it.
const char* GravexAvisos();

// The states of a typed reading (GravexLeituraTipada::estado).
enum {
  GRAVEX_ESTADO_OK = 0,            // a valid weight
  GRAVEX_ESTADO_INSTAVEL = 1,      // moving
  GRAVEX_ESTADO_NEGATIVO = 2,      // below zero
  GRAVEX_ESTADO_SOBRECARGA = 3,    // over capacity: valor is not the weight
  GRAVEX_ESTADO_SUBCARGA = 4,      // under the range: valor is not the weight
  GRAVEX_ESTADO_SEM_RESPOSTA = 5,  // nothing came
  GRAVEX_ESTADO_ILEGIVEL = 6,      // bytes but no valid frame (GravexMotivo says which)
  GRAVEX_ESTADO_DESCONECTADA = 7   // the path to the scale is gone
};

// The last reading as the protocol told it. Versioned by its size: the
// caller sets `tamanho` to sizeof of the struct it was built with, and the
// library fills no more than that and no more than it knows; fields added
// later go at the end. A flag of -1 means the protocol does not tell.
typedef struct GravexLeituraTipada {
  uint32_t tamanho;      // set by the caller; the library leaves in it what it filled
  uint32_t versao;       // 1
  int32_t estado;        // GRAVEX_ESTADO_*
  int32_t temValor;      // 1 when valor holds a number the scale sent
  int64_t valor;         // the weight times 10^casas (1.250 kg: 1250, casas 3)
  int32_t casas;
  int32_t estavel;       // 1 stable, 0 moving, -1 not told
  int32_t zero;          // 1 at the centre of zero, 0 not, -1 not told
  int32_t liquido;       // 1 net, 0 gross, -1 not told
  int32_t temTara;       // 1 when tara holds the tare (same casas)
  int32_t tamanhoBruto;  // bytes of the frame in bruto (cut at 128)
  int64_t tara;
  char unidade[8];       // "kg", "g", "lb"; "" when not told; ends with NUL
  uint8_t bruto[128];    // the frame's bytes as they came
} GravexLeituraTipada;

// Fills `leitura` (tamanho set by the caller) from the last _Gravex; 1 when
// there was a reading to tell, 0 when there was none (no port, nothing read
// yet, a library port without typed readings) or the size is too small.
int32_t GravexLeitura(GravexLeituraTipada* leitura);

// Tare or zero on the open port's scale: 1 when the scale took it; 0 when
// not, and GravexMotivo says why (the protocol has no such command, the
// scale refused or did not answer, no port is open).
int32_t GravexTara();
int32_t GravexZero();

// Opens `porta` as _AbrePortaSerial does, but only when reading it never
// waits (the simulated scale): 1 when it opened it. 0 for any other port,
// which it neither opens nor tries, leaving the open port and the reason as
// they were: the caller reads that one the ordinary way, where it may wait.
int32_t GravexAbreSemEspera(const char* porta);

}

namespace scale {

// Export names and pointer types for a library bound at run time.
inline constexpr const char* kNomeGravexMotivo = "GravexMotivo";
inline constexpr const char* kNomeGravexAvisos = "GravexAvisos";
inline constexpr const char* kNomeGravexLeitura = "GravexLeitura";
inline constexpr const char* kNomeGravexTara = "GravexTara";
inline constexpr const char* kNomeGravexZero = "GravexZero";
inline constexpr const char* kNomeGravexAbreSemEspera = "GravexAbreSemEspera";
using TGravexMotivo = const char* (*)();
using TGravexAvisos = const char* (*)();
using TGravexLeitura = int32_t (*)(GravexLeituraTipada*);
using TGravexComando = int32_t (*)();
using TGravexAbreSemEspera = int32_t (*)(const char*);

// The name of each reading state, indexed by GRAVEX_ESTADO_*: the JSON
// `state`, the metrics' `state` label and the emulator's --state.
inline constexpr std::array<std::string_view, GRAVEX_ESTADO_DESCONECTADA + 1> kNomesDosEstados = {
    "ok", "unstable", "negative", "overload", "underload", "no-answer", "garbled", "disconnected",
};

// The name of state code `estado`; "" for a code this table does not know.
inline constexpr std::string_view nomeDoEstado(int32_t estado) {
  return estado >= 0 && static_cast<size_t>(estado) < kNomesDosEstados.size() ? kNomesDosEstados[estado] : "";
}

}  // namespace scale
