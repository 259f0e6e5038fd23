// IBalanca's three operations as the client describes them, for the fuzz
// targets that read answers.
#pragma once

#include <cstdint>

#include "service/Registro.h"

namespace fuzz {

inline const service::Operacao kLeConfiguracao{"LeConfiguracao", {}, service::Tipo::Inteiro};
inline const service::Operacao kAlteraConfiguracao{
    "AlteraConfiguracao", {{"Configuracao", service::Tipo::Inteiro}}, service::Tipo::Nenhum};
inline const service::Operacao kGravex{"Gravex", {}, service::Tipo::Texto};

inline const service::Operacao& operacaoDoByte(uint8_t byte) {
  switch (byte % 3) {
    case 0: return kLeConfiguracao;
    case 1: return kAlteraConfiguracao;
    default: return kGravex;
  }
}

}  // namespace fuzz
