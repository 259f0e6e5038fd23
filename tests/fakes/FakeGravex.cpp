// A recording stand-in for the scale library. Every call is appended, with
// its argument, to the file named by FAKE_GRAVEX_LOG, one line each:
//   _AlteraModeloBalanca 3 | _AlteraModoOperacao 1 | _AbrePortaSerial "COM5"
//   _Gravex | _FechaPortaSerial
// Results are scripted through the environment, read at every call, so they
// survive the library being unloaded and loaded again:
//   FAKE_GRAVEX_ABRE  result of _AbrePortaSerial (default 1)
//   FAKE_GRAVEX_PESO  text of _Gravex (default "1,234 kg"); "<null>" for null
//   FAKE_GRAVEX_LANCA the function that raises instead of returning, after
//                     recording its call: "_Gravex" raises a std::exception
//                     whose class is defined here (kMensagemDaFalha),
//                     "_Gravex:outra" an object of a class of its own
//   FAKE_GRAVEX_DEMORA_MS  how long _Gravex takes, as a slow scale (default 0)
// Built in variants that leave out one function (FAKE_SEM_<name>).
// A test in the same process can watch each call while it runs (what its
// window shows during a blocking call) through FakeGravexAoChamar: the hook
// gets the recorded line. A test that holds the library open keeps the hook
// across the program's own loading and unloading.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

namespace {

// Types whose code lives only in this library: a program that reads or
// destroys one after unloading the library runs into unmapped memory.
constexpr char kMensagemDaFalha[] = "A balança falsa falhou";

class FalhaDaBalancaFalsa : public std::exception {
 public:
  const char* what() const noexcept override { return kMensagemDaFalha; }
};

struct ErroDaBalancaFalsa {
  virtual ~ErroDaBalancaFalsa() = default;
  int codigo = 7;
};

void lancaSePedido(const std::string& funcao) {
  const char* pedido = std::getenv("FAKE_GRAVEX_LANCA");
  if (!pedido) return;
  const std::string p = pedido;
  if (p == funcao) throw FalhaDaBalancaFalsa();
  if (p == funcao + ":outra") throw ErroDaBalancaFalsa();
}

void (*aoChamar)(const char* linha) = nullptr;

void registra(const std::string& linha) {
  if (aoChamar) aoChamar(linha.c_str());
  const char* log = std::getenv("FAKE_GRAVEX_LOG");
  if (!log) return;
  if (FILE* f = std::fopen(log, "a")) {
    std::fprintf(f, "%s\n", linha.c_str());
    std::fclose(f);
  }
}

std::string peso;

}  // namespace

#define EXPORTA extern "C" __attribute__((visibility("default")))

EXPORTA void FakeGravexAoChamar(void (*gancho)(const char* linha)) { aoChamar = gancho; }

#ifndef FAKE_SEM_AlteraModeloBalanca
EXPORTA void _AlteraModeloBalanca(int32_t modelo) {
  registra("_AlteraModeloBalanca " + std::to_string(modelo));
  lancaSePedido("_AlteraModeloBalanca");
}
#endif

#ifndef FAKE_SEM_AlteraModoOperacao
EXPORTA void _AlteraModoOperacao(int32_t modo) {
  registra("_AlteraModoOperacao " + std::to_string(modo));
  lancaSePedido("_AlteraModoOperacao");
}
#endif

#ifndef FAKE_SEM_AbrePortaSerial
EXPORTA int32_t _AbrePortaSerial(const char* porta) {
  registra(std::string("_AbrePortaSerial \"") + porta + "\"");
  lancaSePedido("_AbrePortaSerial");
  const char* r = std::getenv("FAKE_GRAVEX_ABRE");
  return r ? std::atoi(r) : 1;
}
#endif

#ifndef FAKE_SEM_Gravex
EXPORTA const char* _Gravex() {
  registra("_Gravex");
  lancaSePedido("_Gravex");
  if (const char* d = std::getenv("FAKE_GRAVEX_DEMORA_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(d)));
  const char* p = std::getenv("FAKE_GRAVEX_PESO");
  if (p && std::string(p) == "<null>") return nullptr;
  peso = p ? p : "1,234 kg";
  return peso.c_str();
}
#endif

#ifndef FAKE_SEM_FechaPortaSerial
EXPORTA void _FechaPortaSerial() {
  registra("_FechaPortaSerial");
  lancaSePedido("_FechaPortaSerial");
}
#endif
