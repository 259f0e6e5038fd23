// Extra exports of our own libGravex.so, beyond the five of the scale
// library's contract. Optional: a program looks them up with dlsym and does
// without them when a library lacks them (the vendor's, the test doubles).
#pragma once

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

}

namespace scale {

// Export names and pointer types for a library bound at run time.
inline constexpr const char* kNomeGravexMotivo = "GravexMotivo";
inline constexpr const char* kNomeGravexAvisos = "GravexAvisos";
using TGravexMotivo = const char* (*)();
using TGravexAvisos = const char* (*)();

}  // namespace scale
