// The port mapping is kept between openings, but an edit or a replacement of
// the file counts from the next opening.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>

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

}  // namespace
