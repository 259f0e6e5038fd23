// The store's faults with real processes and files: a writer killed at any
// moment, a second writer, a full disk, a read-only store.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "registros/Armazem.h"
#include "tests/registros/Tamper.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/support/Processo.h"

namespace {

using registros::Armazem;

// Every record a killed writer answered is there, whole, and the chain holds.
TEST(FalhasDoArmazem, MortoAQualquerMomentoNaoRasgaNemPerdeOQueRespondeu) {
  tests::PastaTemporaria pasta;
  const auto arquivo = pasta / "registros.db";
  std::mt19937 sorte(12345);
  std::set<int64_t> respondidos;
  const auto ate = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int volta = 0; volta < 12 && std::chrono::steady_clock::now() < ate; ++volta) {
    tests::Processo escritor(GRAVEX_SONDA, {arquivo.string(), "0"});
    // The first answer, then a moment at random before the kill.
    const auto primeiro = escritor.linha(std::chrono::seconds(30));
    ASSERT_FALSE(primeiro.empty()) << escritor.erros();
    respondidos.insert(std::stoll(primeiro));
    std::this_thread::sleep_for(std::chrono::microseconds(sorte() % 200000));
    ::kill(escritor.pid(), SIGKILL);
    for (std::string linha; !(linha = escritor.linha(std::chrono::seconds(5))).empty();) respondidos.insert(std::stoll(linha));
    escritor.espera();
  }
  const auto a = Armazem::paraLer({arquivo});
  const auto r = a->verifica();
  EXPECT_TRUE(r.integro()) << (r.achados.empty() ? "" : r.achados.front().texto);
  ASSERT_FALSE(respondidos.empty());
  EXPECT_GE(r.ultimo, *respondidos.rbegin());
  for (const auto id : respondidos) {
    const auto l = a->le(id);
    ASSERT_TRUE(l) << "answered record " << id << " is lost";
    EXPECT_TRUE(l->integro) << id;
  }
}

TEST(FalhasDoArmazem, UmSegundoEscritorERecusado) {
  tests::PastaTemporaria pasta;
  const auto arquivo = pasta / "registros.db";
  {
    tests::Processo dono(GRAVEX_SONDA, {arquivo.string(), "hold"});
    ASSERT_EQ(dono.linha(std::chrono::seconds(30)), "open") << dono.erros();
    try {
      Armazem segundo{registros::OpcoesDoArmazem(arquivo)};
      ADD_FAILURE() << "a second writer opened the store";
    } catch (const registros::Falha& e) {
      EXPECT_NE(std::string(e.what()).find("in use by another process"), std::string::npos) << e.what();
    }
    // A second process too.
    tests::Processo outro(GRAVEX_SONDA, {arquivo.string(), "1"});
    EXPECT_EQ(outro.espera(), 1);
    EXPECT_NE(outro.erros().find("in use by another process"), std::string::npos) << outro.erros();
    // Reading goes on beside the writer.
    EXPECT_TRUE(Armazem::paraLer({arquivo})->verifica().integro());
    dono.termina(SIGTERM);
  }
  // Once the writer is gone, the store is free again.
  Armazem depois{registros::OpcoesDoArmazem(arquivo)};
  EXPECT_EQ(depois.grava(tests::umaPesagem(1)).id, 1);
}

// A file-size limit stands for a full disk: the writer is refused with a
// reason, and what it answered before stays whole.
TEST(FalhasDoArmazem, DiscoCheioRecusaComRazaoENadaPerde) {
  tests::PastaTemporaria pasta;
  const auto arquivo = pasta / "registros.db";
  { Armazem a{registros::OpcoesDoArmazem(arquivo)}; a.grava(tests::umaPesagem(0)); }
  tests::Processo escritor(GRAVEX_SONDA, {arquivo.string(), "100000", "200000"});
  std::set<int64_t> respondidos;
  for (std::string linha; !(linha = escritor.linha(std::chrono::seconds(60))).empty();) respondidos.insert(std::stoll(linha));
  EXPECT_EQ(escritor.espera(), 1);
  EXPECT_NE(escritor.erros().find("could not be written"), std::string::npos) << escritor.erros();
  const auto a = Armazem::paraLer({arquivo});
  EXPECT_TRUE(a->verifica().integro());
  ASSERT_FALSE(respondidos.empty());
  for (const auto id : respondidos) EXPECT_TRUE(a->le(id) && a->le(id)->integro) << id;
  // With room again, the store goes on where it stopped.
  Armazem mais{registros::OpcoesDoArmazem(arquivo)};
  EXPECT_EQ(mais.grava(tests::umaPesagem(1)).id, *respondidos.rbegin() + 1);
}

TEST(FalhasDoArmazem, SomenteLeituraRecusaComRazao) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes to read-only files: the refusal cannot be seen";
  tests::PastaTemporaria pasta;
  const auto arquivo = pasta / "registros.db";
  { Armazem a{registros::OpcoesDoArmazem(arquivo)}; a.grava(tests::umaPesagem(0)); }
  std::filesystem::permissions(arquivo, std::filesystem::perms::owner_read);
  try {
    Armazem a{registros::OpcoesDoArmazem(arquivo)};
    a.grava(tests::umaPesagem(1));
    ADD_FAILURE() << "a read-only store took a record";
  } catch (const registros::Falha& e) {
    EXPECT_NE(std::string(e.what()).find(arquivo.string()), std::string::npos) << e.what();
  }
  std::filesystem::permissions(arquivo, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_TRUE(Armazem::paraLer({arquivo})->verifica().integro());
  EXPECT_EQ(Armazem::paraLer({arquivo})->quantos(), 1);
}

}  // namespace
