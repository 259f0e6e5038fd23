// The five functions of a scale library bound at run time.
#pragma once

#include "Biblioteca.h"
#include "Gravex.h"

namespace plataforma {

struct FuncoesGravex {
  gravex::TGravex Gravex;
  gravex::TAbrePortaSerial AbrePortaSerial;
  gravex::TFechaPortaSerial FechaPortaSerial;
  gravex::TAlteraModeloBalanca AlteraModeloBalanca;
  gravex::TAlteraModoOperacao AlteraModoOperacao;
};

// Looks up all five, in the order _Gravex, _AbrePortaSerial,
// _FechaPortaSerial, _AlteraModeloBalanca, _AlteraModoOperacao, before any of
// them is called. A missing one fails with a message naming it and the file.
FuncoesGravex procuraFuncoesGravex(const Biblioteca& biblioteca);

}  // namespace plataforma
