// IBalanca's three operations as the client describes them, for the fuzz
// targets that read answers.
#pragma once

#include <cstdint>

#include "Registro.h"

namespace fuzz {

inline const soap::Operacao kLeConfiguracao{"LeConfiguracao", {}, soap::Tipo::Inteiro};
inline const soap::Operacao kAlteraConfiguracao{
    "AlteraConfiguracao", {{"Configuracao", soap::Tipo::Inteiro}}, soap::Tipo::Nenhum};
inline const soap::Operacao kGravex{"Gravex", {}, soap::Tipo::Texto};

inline const soap::Operacao& operacaoDoByte(uint8_t byte) {
  switch (byte % 3) {
    case 0: return kLeConfiguracao;
    case 1: return kAlteraConfiguracao;
    default: return kGravex;
  }
}

}  // namespace fuzz
