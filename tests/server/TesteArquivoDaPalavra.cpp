// The service's state file on real files: what it refuses to read, what a
// write replaces, and what an interrupted write left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/PastaTemporaria.h"
#include "tests/support/Processo.h"
#include "platform/Erros.h"
#include "server/ArquivoDaPalavra.h"

namespace {

namespace fs = std::filesystem;

// The failure's text, or "" when the read gave a word or nothing.
std::string falhaAoLer(const fs::path& arquivo) {
  try {
    server::lePalavra(arquivo);
  } catch (const platform::Falha& f) {
    return f.what();
  }
  return "";
}

TEST(ArquivoDaPalavra, GravaELeAPalavra) {
  tests::PastaTemporaria pasta;
  const fs::path arquivo = pasta / "sub" / "configuracao";
  EXPECT_EQ(server::lePalavra(arquivo), std::nullopt);
  server::gravaPalavra(arquivo, -77);
  EXPECT_EQ(tests::leArquivo(arquivo), "-77\n");
  EXPECT_EQ(server::lePalavra(arquivo), -77);
  EXPECT_EQ(fs::directory_iterator(pasta / "sub")->path().filename(), "configuracao");
}

// A FIFO (nobody writing) must not hold the start, and a planted link must
// not be read through; the next store replaces the link, never its target.
TEST(ArquivoDaPalavra, SoArquivoComumELido) {
  tests::PastaTemporaria pasta;
  const fs::path fifo = pasta / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_NE(falhaAoLer(fifo).find("it is not a regular file"), std::string::npos) << falhaAoLer(fifo);

  const fs::path alvo = pasta / "alvo";
  tests::escreveArquivo(alvo, "41\n");
  const fs::path ligacao = pasta / "configuracao";
  fs::create_symlink(alvo, ligacao);
  EXPECT_NE(falhaAoLer(ligacao).find("it is a symbolic link"), std::string::npos) << falhaAoLer(ligacao);

  server::gravaPalavra(ligacao, 3);
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(ligacao)));
  EXPECT_EQ(tests::leArquivo(ligacao), "3\n");
  EXPECT_EQ(tests::leArquivo(alvo), "41\n");
}

// A store killed between creating its temporary file and the rename leaves
// that file; the next start removes it and keeps everything else.
TEST(ArquivoDaPalavra, SobrasDeUmaExecucaoAnteriorSaemNoInicio) {
  tests::PastaTemporaria pasta;
  const fs::path arquivo = pasta / "configuracao";
  tests::escreveArquivo(arquivo, "5\n");
  const fs::path sobra = pasta / ".configuracao.q7Rk2mXw9TzA.novo";
  const fs::path outro = pasta / ".configuracao.velho";
  tests::escreveArquivo(sobra, "9");
  tests::escreveArquivo(outro, "");
  EXPECT_EQ(server::lePalavra(arquivo), 5);
  EXPECT_FALSE(fs::exists(sobra));
  EXPECT_TRUE(fs::exists(outro));
}

}  // namespace
