// The five functions of a scale library bound at run time.
#pragma once

#include "platform/Biblioteca.h"
#include "scale/Gravex.h"

namespace platform {

struct FuncoesGravex {
  scale::TGravex Gravex;
  scale::TAbrePortaSerial AbrePortaSerial;
  scale::TFechaPortaSerial FechaPortaSerial;
  scale::TAlteraModeloBalanca AlteraModeloBalanca;
  scale::TAlteraModoOperacao AlteraModoOperacao;
};

// Looks up all five, in the order _Gravex, _AbrePortaSerial,
// _FechaPortaSerial, _AlteraModeloBalanca, _AlteraModoOperacao, before any of
// them is called. A missing one fails with a message naming it and the file.
FuncoesGravex procuraFuncoesGravex(const Biblioteca& biblioteca);

}  // namespace platform
