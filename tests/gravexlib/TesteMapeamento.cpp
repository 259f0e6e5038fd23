// The port mapping is kept between openings, but an edit or a replacement of
// the file counts from the next opening.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "gravexlib/Mapeamento.h"

namespace {

namespace fs = std::filesystem;

class MapeamentoGuardado : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string modelo = (fs::temp_directory_path() / "gravex-mapa-XXXXXX").string();
    ASSERT_NE(mkdtemp(modelo.data()), nullptr);
    pasta = modelo;
    arquivo = pasta / "Gravex.conf";
    setenv("GRAVEX_CONF", arquivo.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("GRAVEX_CONF");
    fs::remove_all(pasta);
  }
  void escreve(const fs::path& onde, const std::string& texto) { std::ofstream(onde, std::ios::trunc) << texto; }
  std::string destinoDe(const std::string& porta) {
    const auto d = gravexlib::resolve(gravexlib::carregaMapeamento(), porta);
    return !d ? "-" : d->simulada ? "sim" : d->dispositivo;
  }
  fs::path pasta, arquivo;
};

TEST_F(MapeamentoGuardado, EdicaoESubstituicaoContamNaProximaAbertura) {
  escreve(arquivo, "COM1=sim\n");
  EXPECT_EQ(destinoDe("COM1"), "sim");
  EXPECT_EQ(destinoDe("COM1"), "sim");

  // Edited in place, longer.
  escreve(arquivo, "COM1=/dev/ttyUSB0 9600 8N1\n");
  EXPECT_EQ(destinoDe("COM1"), "/dev/ttyUSB0");

  // Edited in place to the same size: only the modification time tells.
  const auto antes = fs::last_write_time(arquivo);
  escreve(arquivo, "COM1=/dev/ttyUSB1 9600 8N1\n");
  fs::last_write_time(arquivo, antes + std::chrono::seconds(1));
  EXPECT_EQ(destinoDe("COM1"), "/dev/ttyUSB1");

  // Replaced by another file of the same size and time: another inode.
  const auto novo = pasta / "novo.conf";
  escreve(novo, "COM1=/dev/ttyUSB2 9600 8N1\n");
  fs::last_write_time(novo, fs::last_write_time(arquivo));
  fs::rename(novo, arquivo);
  EXPECT_EQ(destinoDe("COM1"), "/dev/ttyUSB2");

  // Another file named by GRAVEX_CONF, and one that is gone.
  const auto outro = pasta / "outro.conf";
  escreve(outro, "COM2=sim\n");
  setenv("GRAVEX_CONF", outro.c_str(), 1);
  EXPECT_EQ(destinoDe("COM2"), "sim");
  fs::remove(outro);
  EXPECT_EQ(destinoDe("COM2"), "/dev/ttyS1");
}

// Whoever can write the file, or point its name elsewhere, decides which
// device every port opens: such a file is refused with a warning and the
// defaults stay.
TEST_F(MapeamentoGuardado, ArquivoQueOutrosMudamFicaDeFora) {
  const auto alvo = pasta / "alvo.conf";
  escreve(alvo, "COM1=sim\n");
  fs::permissions(alvo, fs::perms(0644));
  struct Caso {
    const char* nome;
    std::function<void()> prepara;
    const char* aviso;  // empty: read
    bool soRoot = false;  // only root gives a file to another user
  } casos[] = {
      {"gravável por outros", [&] { escreve(arquivo, "COM1=sim\n"); fs::permissions(arquivo, fs::perms(0666)); },
       "others may write it"},
      {"ligação nossa", [&] { fs::create_symlink(alvo, arquivo); }, ""},
      {"ligação de outro usuário",
       [&] {
         fs::create_symlink(alvo, arquivo);
         ASSERT_EQ(::lchown(arquivo.c_str(), 4321, 4321), 0);
       },
       "symbolic link of another user", true},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(arquivo.c_str(), 0600), 0); }, "not a regular file"},
  };
  const bool root = ::geteuid() == 0;
  for (const auto& c : casos) {
    if (c.soRoot && !root) continue;
    fs::remove(arquivo);
    c.prepara();
    const auto mapa = gravexlib::carregaMapeamento();
    const auto com1 = gravexlib::resolve(mapa, "COM1");
    if (*c.aviso) {
      EXPECT_EQ(com1->dispositivo, "/dev/ttyS0") << c.nome;
      ASSERT_EQ(mapa.avisos.size(), 1u) << c.nome;
      EXPECT_NE(mapa.avisos[0].find(c.aviso), std::string::npos) << c.nome << ": " << mapa.avisos[0];
      EXPECT_NE(mapa.avisos[0].find("using the default ports"), std::string::npos) << mapa.avisos[0];
    } else {
      EXPECT_TRUE(com1->simulada) << c.nome;
      EXPECT_TRUE(mapa.avisos.empty()) << c.nome << ": " << mapa.avisos[0];
    }
  }
  // A chmod alone counts from the next opening.
  fs::remove(arquivo);
  escreve(arquivo, "COM1=sim\n");
  fs::permissions(arquivo, fs::perms(0644));
  EXPECT_EQ(destinoDe("COM1"), "sim");
  fs::permissions(arquivo, fs::perms(0646));
  EXPECT_EQ(destinoDe("COM1"), "/dev/ttyS0");
  if (!root) GTEST_SKIP() << "the link of another user was left out: only root can give a link to another user";
}

}  // namespace
