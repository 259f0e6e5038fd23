// What the store's tests share: a store of a few weighings in a folder of
// its own, and SQL run on it from outside, as someone tampering would.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "registros/Armazem.h"
#include "tests/support/PastaTemporaria.h"

namespace tests {

inline registros::Registro umaPesagem(int i) {
  registros::Registro r;
  r.porta = "COM" + std::to_string(1 + i % 4);
  r.balanca = "dock " + std::to_string(i % 4);
  r.bruto = registros::decimalDe(1000 + i, 3);
  r.tara = "0.100";
  r.liquido = registros::decimalDe(900 + i, 3);
  r.unidade = "kg";
  r.casas = 3;
  r.estavel = true;
  r.quadros = "02" + registros::hex(r.bruto) + "0d";
  r.usuario = "ana";
  r.referencia = "order " + std::to_string(i);
  return r;
}

// Runs `sql` on the database `arquivo` with the guards dropped.
inline void adultera(const std::filesystem::path& arquivo, const std::string& sql) {
  sqlite3* banco = nullptr;
  ASSERT_EQ(sqlite3_open(arquivo.c_str(), &banco), SQLITE_OK);
  char* erro = nullptr;
  const std::string tudo = "DROP TRIGGER IF EXISTS registro_sem_alteracao; DROP TRIGGER IF EXISTS registro_sem_remocao;" + sql;
  const int r = sqlite3_exec(banco, tudo.c_str(), nullptr, nullptr, &erro);
  const std::string porque = erro ? erro : "";
  sqlite3_free(erro);
  sqlite3_close(banco);
  ASSERT_EQ(r, SQLITE_OK) << porque;
}

}  // namespace tests
