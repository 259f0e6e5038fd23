// Replugging: the emulator's pty behind a link used as the port's stable
// name, as /dev/serial/by-id/... is. The scale goes away (its pty hangs up,
// the link is removed) and comes back on another pty under the same name;
// gravex watch says disconnected meanwhile and reads again on its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/Emulador.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/support/Processo.h"
#include "tests/support/Ser2net.h"

namespace {

using namespace std::chrono;

// The next line of `p` holding `texto`; "" when none came in time.
std::string esperaLinha(tests::Processo& p, const std::string& texto) {
  for (int i = 0; i < 400; ++i) {
    const std::string l = p.linha(seconds(10));
    if (l.empty()) return "";
    if (l.find(texto) != std::string::npos) return l;
  }
  return "";
}

TEST(Religacao, WatchDizDesconectadaELeDeNovoSozinho) {
  tests::PastaTemporaria pasta;
  const auto link = pasta / "by-id-balanca";
  auto emulador = std::make_unique<tests::Emulador>(
      std::vector<std::string>{"--mode", "1", "--every", "50", "--weight", "  1.000 kg"});
  std::filesystem::create_symlink(emulador->caminho(), link);
  const auto conf = pasta.mapeia("COM1=" + link.string() + " 9600 8N1 timeout=300\n");
  tests::Processo watch(GRAVEX_CLI, {"watch", "--port", "COM1", "--mode", "1"}, {{"GRAVEX_CONF", conf.string()}});
  ASSERT_NE(esperaLinha(watch, "weight \"  1.000 kg\""), "") << watch.erros();

  emulador.reset();  // unplugged: the pty hangs up
  std::filesystem::remove(link);
  ASSERT_NE(esperaLinha(watch, "disconnected"), "");

  emulador = std::make_unique<tests::Emulador>(
      std::vector<std::string>{"--mode", "1", "--every", "50", "--weight", "  2.000 kg"});
  std::filesystem::create_symlink(emulador->caminho(), link);
  const auto voltou = steady_clock::now();
  ASSERT_NE(esperaLinha(watch, "weight \"  2.000 kg\""), "");
  // Within a second of coming back, and far from any timeout; generous for
  // a loaded machine (the figure itself is in docs/manual/figuras.md).
  EXPECT_LT(steady_clock::now() - voltou, seconds(3));
  EXPECT_EQ(watch.termina(SIGINT), 0);
}

}  // namespace
