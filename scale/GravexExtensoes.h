// Extra exports of our own libGravex.so, beyond the five of the scale
// library's contract. Optional: a program looks them up with dlsym and does
// without them when a library lacks them (the vendor's, the test doubles).
#pragma once

#include <stdint.h>

#include <array>
#include <string_view>
#include <type_traits>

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

// Instances: several scales in one program, each with a state of its own
// (model, mode, open port, reading, reason), apart from one another and from
// the state the functions above share. A handle is used from one thread at
// a time or from several (each call is whole); a null handle does nothing,
// opens nothing and reads "".
typedef struct GravexBalanca GravexBalanca;

// The commands of GravexBalancaComanda and GravexPortaAceita.
enum { GRAVEX_COMANDO_TARA = 0, GRAVEX_COMANDO_ZERO = 1 };

// A new instance with no port open, model and mode 0; null when it cannot
// be made. Given back with GravexDestroiBalanca, which closes its port.
GravexBalanca* GravexCriaBalanca(void);
void GravexDestroiBalanca(GravexBalanca* balanca);
// As _AlteraModeloBalanca, _AlteraModoOperacao, _AbrePortaSerial,
// GravexAbreSemEspera, _Gravex (the text owned by the instance until its
// next reading), _FechaPortaSerial, GravexMotivo and GravexLeitura, for
// this instance alone.
void GravexBalancaModelo(GravexBalanca* balanca, int32_t modelo);
void GravexBalancaModo(GravexBalanca* balanca, int32_t modo);
int32_t GravexBalancaAbre(GravexBalanca* balanca, const char* porta);
int32_t GravexBalancaAbreSemEspera(GravexBalanca* balanca, const char* porta);
const char* GravexBalancaLe(GravexBalanca* balanca);
void GravexBalancaFecha(GravexBalanca* balanca);
const char* GravexBalancaMotivo(GravexBalanca* balanca);
int32_t GravexBalancaLeitura(GravexBalanca* balanca, GravexLeituraTipada* leitura);
// GRAVEX_COMANDO_TARA or _ZERO on the instance's open port: 1 when the scale
// took it, 0 when not (GravexBalancaMotivo says why).
int32_t GravexBalancaComanda(GravexBalanca* balanca, int32_t comando);
// 1 when the protocol the mapping gives `porta` has the command; the port
// is not opened. 0 for the simulated scale, an unknown port or command.
int32_t GravexPortaAceita(const char* porta, int32_t comando);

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

// The instance interface: all of it or none of it counts.
struct FuncoesDeInstancia {
  GravexBalanca* (*cria)();
  void (*destroi)(GravexBalanca*);
  void (*modelo)(GravexBalanca*, int32_t);
  void (*modo)(GravexBalanca*, int32_t);
  int32_t (*abre)(GravexBalanca*, const char*);
  int32_t (*abreSemEspera)(GravexBalanca*, const char*);
  const char* (*le)(GravexBalanca*);
  void (*fecha)(GravexBalanca*);
  const char* (*motivo)(GravexBalanca*);
  int32_t (*leitura)(GravexBalanca*, GravexLeituraTipada*);
  int32_t (*comanda)(GravexBalanca*, int32_t);
  int32_t (*aceita)(const char*, int32_t);
};

// Fills `f` through `procura` (a dlsym over the library); false, `f` left
// partly filled, when any export is missing.
template <class Procura>
bool procuraFuncoesDeInstancia(Procura&& procura, FuncoesDeInstancia& f) {
  bool todas = true;
  const auto uma = [&](auto& destino, const char* nome) {
    destino = reinterpret_cast<std::remove_reference_t<decltype(destino)>>(procura(nome));
    todas = todas && destino != nullptr;
  };
  uma(f.cria, "GravexCriaBalanca");
  uma(f.destroi, "GravexDestroiBalanca");
  uma(f.modelo, "GravexBalancaModelo");
  uma(f.modo, "GravexBalancaModo");
  uma(f.abre, "GravexBalancaAbre");
  uma(f.abreSemEspera, "GravexBalancaAbreSemEspera");
  uma(f.le, "GravexBalancaLe");
  uma(f.fecha, "GravexBalancaFecha");
  uma(f.motivo, "GravexBalancaMotivo");
  uma(f.leitura, "GravexBalancaLeitura");
  uma(f.comanda, "GravexBalancaComanda");
  uma(f.aceita, "GravexPortaAceita");
  return todas;
}
// The export that tells whether a library has the instance interface.
inline constexpr const char* kNomeGravexCriaBalanca = "GravexCriaBalanca";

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
