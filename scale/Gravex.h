// The scale library's five functions, found by these exact export names.
// One declaration for every program and for every library that offers them
// (our own libGravex.so, the test doubles).
#pragma once

#include <cstdint>

extern "C" {

// Hands over the model code (Codigos.h); no result is used.
void _AlteraModeloBalanca(int32_t modelo);
// Hands over the mode code (Codigos.h); no result is used.
void _AlteraModoOperacao(int32_t modo);
// Opens the port by name ("COM1", ...); greater than 0 when it opened.
int32_t _AbrePortaSerial(const char* porta);
// The weight text, owned by the library: copy it at once, never free it.
// A null pointer counts as the empty text.
const char* _Gravex();
// Closes the open port; no result is used.
void _FechaPortaSerial();

}

namespace scale {

// The library's file name on this platform.
inline constexpr const char* kNomeBiblioteca = "libGravex.so";

// Pointer types for a library bound at run time.
using TAlteraModeloBalanca = void (*)(int32_t);
using TAlteraModoOperacao = void (*)(int32_t);
using TAbrePortaSerial = int32_t (*)(const char*);
using TGravex = const char* (*)();
using TFechaPortaSerial = void (*)();

// Copies a weight text handed back by the library (null counts as empty).
inline const char* textoOuVazio(const char* texto) { return texto ? texto : ""; }

}  // namespace scale
