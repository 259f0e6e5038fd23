// A recording stand-in for the scale library. Every call is appended, with
// its argument, to the file named by FAKE_GRAVEX_LOG, one line each:
//   _AlteraModeloBalanca 3 | _AlteraModoOperacao 1 | _AbrePortaSerial "COM5"
//   _Gravex | _FechaPortaSerial
// Results are scripted through the environment, read at every call, so they
// survive the library being unloaded and loaded again:
//   FAKE_GRAVEX_ABRE  result of _AbrePortaSerial (default 1)
//   FAKE_GRAVEX_PESO  text of _Gravex (default "1,234 kg"); "<null>" for null
//   FAKE_GRAVEX_DEMORA_MS  how long _Gravex takes, as a slow scale (default 0)
// Built in variants that leave out one function (FAKE_SEM_<name>).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

void registra(const std::string& linha) {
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

#ifndef FAKE_SEM_AlteraModeloBalanca
EXPORTA void _AlteraModeloBalanca(int32_t modelo) {
  registra("_AlteraModeloBalanca " + std::to_string(modelo));
}
#endif

#ifndef FAKE_SEM_AlteraModoOperacao
EXPORTA void _AlteraModoOperacao(int32_t modo) {
  registra("_AlteraModoOperacao " + std::to_string(modo));
}
#endif

#ifndef FAKE_SEM_AbrePortaSerial
EXPORTA int32_t _AbrePortaSerial(const char* porta) {
  registra(std::string("_AbrePortaSerial \"") + porta + "\"");
  const char* r = std::getenv("FAKE_GRAVEX_ABRE");
  return r ? std::atoi(r) : 1;
}
#endif

#ifndef FAKE_SEM_Gravex
EXPORTA const char* _Gravex() {
  registra("_Gravex");
  if (const char* d = std::getenv("FAKE_GRAVEX_DEMORA_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(d)));
  const char* p = std::getenv("FAKE_GRAVEX_PESO");
  if (p && std::string(p) == "<null>") return nullptr;
  peso = p ? p : "1,234 kg";
  return peso.c_str();
}
#endif

#ifndef FAKE_SEM_FechaPortaSerial
EXPORTA void _FechaPortaSerial() { registra("_FechaPortaSerial"); }
#endif
