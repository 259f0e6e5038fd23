// Who holds a port, over a made-up /proc: the processes with the device
// open, those holding its lock first, and an honest word when this user
// sees nobody.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <filesystem>

#include "gravexlib/portas/QuemSegura.h"
#include "tests/support/PastaTemporaria.h"

namespace {

namespace fs = std::filesystem;

// Process `pid` named `nome` in the made-up /proc, with descriptor 3 on
// `alvo` when there is one.
void processo(const fs::path& proc, int pid, const std::string& nome, const fs::path& alvo = {}) {
  const auto pasta = proc / std::to_string(pid);
  fs::create_directories(pasta / "fd");
  tests::escreveArquivo(pasta / "comm", nome + "\n");
  if (!alvo.empty()) fs::create_symlink(fs::canonical(alvo), pasta / "fd" / "3");
}

// A line of /proc/locks for an flock of `pid` on `arquivo`.
std::string trava(int pid, const fs::path& arquivo, const char* tipo = "FLOCK") {
  struct stat no {};
  EXPECT_EQ(::stat(arquivo.c_str(), &no), 0);
  char linha[160];
  std::snprintf(linha, sizeof linha, "1: %s  ADVISORY  WRITE %d %02x:%02x:%llu 0 EOF\n", tipo, pid, major(no.st_dev),
                minor(no.st_dev), static_cast<unsigned long long>(no.st_ino));
  return linha;
}

TEST(QuemSegura, QuemTemAPortaAbertaEQuemATrava) {
  tests::PastaTemporaria pasta;
  const auto dispositivo = pasta / "ttyUSB0", outro = pasta / "ttyUSB1", proc = pasta / "proc";
  tests::escreveArquivo(dispositivo, "");
  tests::escreveArquivo(outro, "");
  fs::create_directories(proc);
  fs::create_symlink(dispositivo, pasta / "por-id");  // a link names the same device

  processo(proc, 400, "emulador", dispositivo);
  processo(proc, 300, "gravex-service", dispositivo);
  processo(proc, 500, "outro", outro);
  EXPECT_EQ(portas::quemSegura((pasta / "por-id").string(), proc), "gravex-service (pid 300), emulador (pid 400)")
      << "no lock: everyone with it open, by pid";

  // With a lock on it, its holder alone; one whose descriptors we do not see
  // is still named from its comm. A waiter, or a lock on another file, is not.
  processo(proc, 600, "escondido");
  tests::escreveArquivo(proc / "locks", trava(300, dispositivo) + "2: -> FLOCK  ADVISORY  WRITE 400 00:00:1 0 EOF\n" +
                                            trava(500, outro) + trava(400, dispositivo, "POSIX"));
  EXPECT_EQ(portas::quemSegura(dispositivo.string(), proc), "gravex-service (pid 300)");
  tests::escreveArquivo(proc / "locks", trava(600, dispositivo));
  EXPECT_EQ(portas::quemSegura(dispositivo.string(), proc), "escondido (pid 600)");
}

TEST(QuemSegura, NinguemVistoDizOQueSeSabe) {
  portas::Detentores nenhum;
  EXPECT_EQ(portas::quemSegura(nenhum, "/dev/ttyUSB0"), "another program");
  nenhum.ocultos = 2;
  EXPECT_EQ(portas::quemSegura(nenhum, "/dev/ttyUSB0"),
            "another program, perhaps of another user (this user cannot see which: sudo fuser -v /dev/ttyUSB0 tells)");
}

}  // namespace
