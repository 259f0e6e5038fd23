// The record's canonical bytes, the chain and what its verifier names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "registros/Armazem.h"
#include "tests/registros/Tamper.h"
#include "tests/support/PastaTemporaria.h"

namespace {

using registros::Armazem;
using registros::Dano;
using registros::Registro;

TEST(CanonicoDoRegistro, LeOQueEscreveEHaUmSoTextoParaCadaRegistro) {
  Registro r = tests::umaPesagem(7);
  r.id = 42;
  r.instante = "2026-12-18T04:15:00.123Z";
  r.anterior = std::string(64, '0');
  r.referencia = "line\nbreak \\ and \x01 and = sign";
  r.estavel.reset();
  const std::string bytes = registros::canonico(r);
  EXPECT_NE(bytes.find("reference=line\\nbreak \\\\ and \\x01 and = sign\n"), std::string::npos) << bytes;
  EXPECT_EQ(registros::leCanonico(bytes), r);

  // Each of these is not the canonical text of any record.
  const auto troca = [&](const std::string& de, const std::string& para) {
    // Edits a copy and replaces only the first match; each `de` must occur in bytes, because
    // replace at npos throws std::out_of_range.
    std::string b = bytes;
    b.replace(b.find(de), de.size(), para);
    return b;
  };
  for (const std::string& errado :
       {troca("id=42", "id=042"), troca("id=42", "id=+42"), troca("gravex-record 1", "gravex-record 2"),
        troca("unit=kg", "unit=\\x6bg"), troca("stable=\n", "stable=2\n"), troca("decimals=3", "decimals=-3"),
        troca("net=", "nett="), bytes + "extra=1\n", bytes.substr(0, bytes.size() - 1), troca("\\x01", "\\x1")})
    EXPECT_FALSE(registros::leCanonico(errado)) << errado;
}

// decimalDe writes an integer scaled by 10^casas with the sign and leading zeros kept: -5 with 3
// places gives -0.005. INT64_MIN must come out whole, without overflowing on negation.
// decimalValido takes only an optional minus, digits, and an optional point with digits on both
// sides.
TEST(CanonicoDoRegistro, DecimaisExatos) {
  EXPECT_EQ(registros::decimalDe(12340, 3), "12.340");
  EXPECT_EQ(registros::decimalDe(-5, 3), "-0.005");
  EXPECT_EQ(registros::decimalDe(7, 0), "7");
  EXPECT_EQ(registros::decimalDe(INT64_MIN, 2), "-92233720368547758.08");
  for (const char* bom : {"0", "-1.5", "12.340"}) EXPECT_TRUE(registros::decimalValido(bom)) << bom;
  for (const char* mau : {"", "-", "1.", ".5", "1e3", "1,5", "+1", "nan"}) EXPECT_FALSE(registros::decimalValido(mau)) << mau;
}

// A store of ten weighings, closed.
class Cadeia : public ::testing::Test {
 protected:
  // Writes weighings 1 to 10 and asserts they get ids 1 to 10 in order; the Armazem closes at the
  // end of scope, so every test starts from a closed store and its key.
  void SetUp() override {
    Armazem a(opcoes());
    for (int i = 1; i <= 10; ++i) ASSERT_EQ(a.grava(tests::umaPesagem(i)).id, i);
  }
  // Only the database path is given; the key ends up beside it as registros.key, as the permission
  // check below expects.
  registros::OpcoesDoArmazem opcoes() const { return {pasta_ / "registros.db"}; }
  // Opens a fresh read-only view through paraLer for each report, so nothing is cached between a
  // tamper and its check.
  registros::Relatorio verifica(registros::OpcoesDoArmazem o) const { return Armazem::paraLer(o)->verifica(); }
  registros::Relatorio verifica() const { return verifica(opcoes()); }
  tests::PastaTemporaria pasta_;
};

// lidos counts rows read and autenticos counts rows whose digest checked; both must be 10. Record
// 5's net value comes from umaPesagem(5), and le(11) past the last id gives nothing. perms::all
// masks off special bits before the key's mode is compared with owner read and write only.
TEST_F(Cadeia, UmArmazemIntactoSeConfirmaEServeCadaRegistro) {
  const auto r = verifica();
  EXPECT_TRUE(r.integro());
  EXPECT_EQ(r.lidos, 10);
  EXPECT_EQ(r.autenticos, 10);
  const auto a = Armazem::paraLer(opcoes());
  const auto quinto = a->le(5);
  ASSERT_TRUE(quinto);
  EXPECT_TRUE(quinto->integro);
  EXPECT_EQ(quinto->registro.referencia, "order 5");
  EXPECT_EQ(quinto->registro.liquido, "0.905");
  EXPECT_FALSE(a->le(11));
  // The key is its owner's alone.
  EXPECT_EQ(std::filesystem::status(pasta_ / "registros.key").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

struct Adulteracao {
  const char* nome;
  std::string sql;
  std::vector<std::pair<Dano, int64_t>> achados;  // what the verifier names, in any order
};

// Expected findings, traced: deleting 9 and 10 is named once, as Apagado 9; swapping 4 and 5
// through a temporary -4 gives ForaDeOrdem 4; row 10's body renumbered to 11 with row 10's digest
// gives Inserido 11; row 3 copied to row id 100 is named Inserido 3, by the id in its body; random
// digests on 9 and 10 give one Alterado each.
TEST_F(Cadeia, CadaAdulteracaoEPegaENomeada) {
  // Record 5's bytes with one byte changed (the net weight's last digit).
  const std::string umByte = "UPDATE registro SET corpo = CAST(replace(CAST(corpo AS TEXT), 'net=0.905', 'net=0.906') "
                             "AS BLOB) WHERE id = 5;";
  const std::vector<Adulteracao> casos = {
      {"a byte changed", umByte, {{Dano::Alterado, 5}}},
      {"a row deleted", "DELETE FROM registro WHERE id = 5;", {{Dano::Apagado, 5}}},
      {"the last rows deleted", "DELETE FROM registro WHERE id >= 9;", {{Dano::Apagado, 9}}},
      {"two rows swapped",
       "UPDATE registro SET id = -4 WHERE id = 4; UPDATE registro SET id = 4 WHERE id = 5;"
       "UPDATE registro SET id = 5 WHERE id = -4;",
       {{Dano::ForaDeOrdem, 4}}},
      {"a row inserted",
       "INSERT INTO registro(id, corpo, digest) SELECT 11, CAST(replace(CAST(corpo AS TEXT), 'id=10', 'id=11') AS "
       "BLOB), digest FROM registro WHERE id = 10;",
       {{Dano::Inserido, 11}}},
      {"a copy inserted", "INSERT INTO registro(id, corpo, digest) SELECT 100, corpo, digest FROM registro WHERE id = 3;",
       {{Dano::Inserido, 3}}},
      {"the tail replaced",
       "UPDATE registro SET corpo = CAST(replace(CAST(corpo AS TEXT), 'reference=order', 'reference=forged') AS "
       "BLOB), digest = randomblob(32) WHERE id >= 9;",
       {{Dano::Alterado, 9}, {Dano::Alterado, 10}}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // Each case tampers a fresh recursive copy of the fixture folder, key included, so the cases
    // never see each other's changes.
    tests::PastaTemporaria copia;
    std::filesystem::copy(pasta_.caminho(), copia.caminho(), std::filesystem::copy_options::recursive);
    registros::OpcoesDoArmazem o{copia / "registros.db"};
    tests::adultera(o.arquivo, caso.sql);
    const auto r = verifica(o);
    EXPECT_FALSE(r.integro());
    // Compared as sets: the verifier's order does not matter, and a repeated finding collapses
    // into one.
    std::set<std::pair<Dano, int64_t>> achados;
    for (const auto& a : r.achados) achados.emplace(a.dano, a.id);
    EXPECT_EQ(achados, (std::set<std::pair<Dano, int64_t>>(caso.achados.begin(), caso.achados.end())));
    // Every finding's text must carry its record's id in decimal.
    for (const auto& a : r.achados) EXPECT_NE(a.texto.find(std::to_string(a.id)), std::string::npos) << a.texto;
    // A changed record is never served as valid, alone or in a walk.
    for (const auto& [dano, id] : caso.achados) {
      // Only records named as changed are read back; le must still find them but mark them not
      // integro.
      if (dano != Dano::Alterado) continue;
      const auto lido = Armazem::paraLer(o)->le(id);
      ASSERT_TRUE(lido);
      EXPECT_FALSE(lido->integro);
    }
  }
}

TEST_F(Cadeia, OArmazemRefeitoComOutraChaveNaoSeConfirma) {
  tests::PastaTemporaria outra;
  {
    // Same ten weighings written under a new key in another folder; only the database is copied
    // over, so the fixture's own key no longer matches.
    Armazem a{registros::OpcoesDoArmazem(outra / "registros.db")};
    for (int i = 1; i <= 10; ++i) a.grava(tests::umaPesagem(i));
  }
  std::filesystem::copy_file(outra / "registros.db", pasta_ / "registros.db",
                             std::filesystem::copy_options::overwrite_existing);
  const auto r = verifica();
  EXPECT_TRUE(r.chaveErrada);
  EXPECT_FALSE(r.integro());
  EXPECT_FALSE(Armazem::paraLer(opcoes())->le(3)->integro);
}

TEST_F(Cadeia, CopiadoParaOutroLugarSeConfirmaComSuaChaveEFalhaComOutra) {
  tests::PastaTemporaria dados, chaves;
  std::filesystem::copy_file(pasta_ / "registros.db", dados / "copia.db");
  std::filesystem::copy_file(pasta_ / "registros.key", chaves / "copia.key");
  // OpcoesDoArmazem takes a data path and a key path apart, so a copy can be checked against any
  // key.
  EXPECT_TRUE(verifica({dados / "copia.db", chaves / "copia.key"}).integro());
  { Armazem outra{registros::OpcoesDoArmazem(chaves / "outra.db", chaves / "outra.key")}; }
  EXPECT_TRUE(verifica({dados / "copia.db", chaves / "outra.key"}).chaveErrada);
}

TEST_F(Cadeia, ContinuaDepoisDeReabertaEGuardaAlteracaoDeFora) {
  {
    Armazem a(opcoes());
    // Reopening goes on numbering from the last id, 10.
    const auto r = a.grava(tests::umaPesagem(11));
    EXPECT_EQ(r.id, 11);
    // The store's own guards refuse changes and deletions.
    sqlite3* banco = nullptr;
    // A raw connection opened while the store is still open must fail to delete or change rows.
    ASSERT_EQ(sqlite3_open(opcoes().arquivo.c_str(), &banco), SQLITE_OK);
    EXPECT_NE(sqlite3_exec(banco, "DELETE FROM registro WHERE id = 1", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_NE(sqlite3_exec(banco, "UPDATE registro SET corpo = x'00' WHERE id = 2", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(banco);
  }
  EXPECT_TRUE(verifica().integro());
}

// A net weight with a comma is refused with Falha; nothing is stored and no id is used up, so the
// next write still gets id 1.
TEST(Armazem, UmaPesagemSemPesoLiquidoDecimalNaoSeGuarda) {
  tests::PastaTemporaria pasta;
  Armazem a{registros::OpcoesDoArmazem(pasta / "r.db")};
  auto r = tests::umaPesagem(1);
  r.liquido = "1,5";
  EXPECT_THROW(a.grava(r), registros::Falha);
  EXPECT_EQ(a.quantos(), 0);
  EXPECT_EQ(a.grava(tests::umaPesagem(2)).id, 1);
}

// With capacity 5 the sixth write is refused and its message contains "full". Reopened with
// retention 0, the oldest records may give way, so record 6 is taken; the chain must still verify,
// starting past 1 and ending at 6.
TEST(Armazem, CheioRecusaSemPerderOsRegistrosDentroDaRetencao) {
  tests::PastaTemporaria pasta;
  registros::OpcoesDoArmazem o{pasta / "r.db"};
  o.capacidade = 5;
  {
    Armazem a(o);
    for (int i = 1; i <= 5; ++i) a.grava(tests::umaPesagem(i));
    try {
      a.grava(tests::umaPesagem(6));
      ADD_FAILURE() << "a full store took a record";
    } catch (const registros::Falha& e) {
      EXPECT_NE(std::string(e.what()).find("full"), std::string::npos) << e.what();
    }
    EXPECT_EQ(a.quantos(), 5);
  }
  EXPECT_TRUE(Armazem::paraLer(o)->verifica().integro());
  // Past the retention the oldest give way, and the chain still holds.
  o.retencao = std::chrono::seconds(0);
  {
    Armazem a(o);
    EXPECT_EQ(a.grava(tests::umaPesagem(6)).id, 6);
    EXPECT_LE(a.quantos(), 5);
  }
  const auto r = Armazem::paraLer(o)->verifica();
  EXPECT_TRUE(r.integro()) << (r.achados.empty() ? "" : r.achados.front().texto);
  EXPECT_EQ(r.ultimo, 6);
  EXPECT_GT(r.primeiro, 1);
  EXPECT_TRUE(Armazem::paraLer(o)->le(r.primeiro)->integro);
}

// Sixteen threads write 20 records each through one Armazem; sorted, the 320 ids must be exactly 1
// to 320, with no duplicate and no gap.
TEST(Armazem, DezesseisClientesJuntosCadaUmComSeuId) {
  tests::PastaTemporaria pasta;
  registros::OpcoesDoArmazem o{pasta / "r.db"};
  std::vector<int64_t> ids;
  std::mutex m;
  {
    Armazem a(o);
    std::vector<std::thread> clientes;
    for (int c = 0; c < 16; ++c)
      clientes.emplace_back([&, c] {
        for (int i = 0; i < 20; ++i) {
          const auto r = a.grava(tests::umaPesagem(c * 100 + i));
          // ids is shared by every thread, so each push is done under the mutex.
          std::lock_guard l(m);
          ids.push_back(r.id);
        }
      });
    for (auto& t : clientes) t.join();
  }
  std::sort(ids.begin(), ids.end());
  ASSERT_EQ(ids.size(), 320u);
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], static_cast<int64_t>(i + 1));
  EXPECT_TRUE(Armazem::paraLer(o)->verifica().integro());
}

}  // namespace
