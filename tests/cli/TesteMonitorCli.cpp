// gravex monitor on a pseudo-terminal: the bytes of a slow line grouped by
// frame and by silence, the port let go when the reader of a pipe goes away,
// and what a monitor that heard nothing says.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli/AgrupadorDeBytes.h"
#include "tests/cli/RodaGravex.h"
#include "tests/support/Emulador.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/support/Processo.h"

namespace {

using namespace std::chrono_literals;
using tests::gravex;
using tests::linhas;

const std::string kSTX = "\x02", kETX = "\x03";

// The frames enq reads, as the monitor marks them.
gravexlib::MarcadorDeQuadros marcadorEnq() {
  gravexlib::Destino d;
  return gravexlib::marcadorDeQuadros(d);
}

// Waits (boundedly) until process `pid` holds `caminho` open.
bool segura(pid_t pid, const std::string& caminho) {
  for (int i = 0; i < 200; ++i) {
    std::error_code erro;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", erro))
      if (std::filesystem::read_symlink(fd.path(), erro) == caminho) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

}  // namespace

// Bytes one at a time, as a slow line hands them over: one group a frame,
// ended by the frame; a gap of silence ends a group the protocol cannot cut;
// a group never outgrows a line of the view.
TEST(AgrupadorDeBytes, PorQuadroPorSilencioEPorLinha) {
  const std::string quadro = kSTX + "  1.250 kg" + kETX;
  cli::AgrupadorDeBytes::Duracao t{};
  {
    cli::AgrupadorDeBytes a(20ms, 16, marcadorEnq());
    std::vector<cli::AgrupadorDeBytes::Grupo> grupos;
    for (const std::string& parte : {quadro, quadro})
      for (char c : parte) {
        t += 4ms;
        for (auto& g : a.recebe(std::string(1, c), t)) grupos.push_back(g);
      }
    ASSERT_EQ(grupos.size(), 2u);
    for (const auto& g : grupos) {
      EXPECT_EQ(g.bytes, quadro);
      EXPECT_EQ(g.quadros, std::vector<std::string>{"  1.250 kg [ok]"});
    }
    EXPECT_EQ(grupos[0].inicio, 4ms);
    EXPECT_FALSE(a.quieto(t + 1s));  // nothing left over
  }
  {
    // No protocol: silence and the line's width cut.
    cli::AgrupadorDeBytes a(20ms, 16, {});
    EXPECT_TRUE(a.recebe("abc", 0ms).empty());
    EXPECT_EQ(a.prazo(), 20ms);
    EXPECT_FALSE(a.quieto(19ms));
    const auto g = a.quieto(20ms);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->bytes, "abc");
    const auto cheio = a.recebe(std::string(20, 'x'), 30ms);
    ASSERT_EQ(cheio.size(), 1u);
    EXPECT_EQ(cheio[0].bytes, std::string(16, 'x'));
    const auto resto = a.recebe("y", 60ms);  // after a silence: a group of its own
    ASSERT_EQ(resto.size(), 1u);
    EXPECT_EQ(resto[0].bytes, "xxxx");
    EXPECT_EQ(a.esvazia()->bytes, "y");
    EXPECT_FALSE(a.esvazia());
  }
}

TEST(AgrupadorDeBytes, SilencioPelaVelocidadeDaLinha) {
  using cli::silencioDaLinha;
  EXPECT_EQ(silencioDaLinha({9600, 8, 'N', 1}), 20ms);  // 4.2 ms: the floor
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(silencioDaLinha({300, 7, 'E', 1})), 133ms);
}

// 2400 baud, a frame every 150 ms: each frame on one line, its mark after it.
TEST(GravexMonitor, LinhaLentaUmQuadroPorLinha) {
  tests::Emulador emulador({"--mode", "1", "--every", "150", "--baud", "2400", "--weight", "  1.250 kg"});
  tests::PastaTemporaria pasta;
  tests::Processo monitor(GRAVEX_CLI, {"monitor", emulador.caminho(), "--baud", "2400"},
                          {{"GRAVEX_CONF", (pasta / "nenhum.conf").string()}});
  std::vector<std::string> vistas;
  int quadros = 0;
  for (int i = 0; i < 60 && quadros < 3; ++i) {
    const std::string l = monitor.linha(std::chrono::seconds(10));
    ASSERT_FALSE(l.empty()) << monitor.erros();
    vistas.push_back(l);
    if (l.find("== frame") != std::string::npos) ++quadros;
  }
  ASSERT_EQ(quadros, 3) << monitor.erros();
  // The third frame came whole after the monitor opened: its bytes on one
  // line right before its mark.
  const auto n = vistas.size();
  EXPECT_TRUE(std::regex_match(vistas[n - 1], std::regex(R"( +\d+\.\d{3}  == frame:   1\.250 kg \[ok\])"))) << vistas[n - 1];
  EXPECT_TRUE(std::regex_match(vistas[n - 2],
                               std::regex(R"( +\d+\.\d{3}  02 20 20 31 2e 32 35 30 20 6b 67 03 +\|\.  1\.250 kg\.\|)")))
      << vistas[n - 2];
  EXPECT_EQ(monitor.termina(SIGINT), 0) << monitor.erros();
}

// The README's own pattern: the pipe's reader takes two lines and goes; the
// monitor lets the port go, and the next program opens it.
TEST(GravexMonitor, PipeFechadoSoltaAPorta) {
  tests::Emulador emulador({"--mode", "1", "--every", "50", "--baud", "9600", "--weight", "  1.250 kg"});
  tests::PastaTemporaria pasta;
  const auto conf = pasta.mapeia("COM1=" + emulador.caminho() + " 9600 8N1 timeout=2000\n");
  tests::Processo pipeline("/bin/sh",
                           {"-c", "timeout -s KILL 30 \"$0\" monitor COM1 | head -n 2 >/dev/null; echo fim", GRAVEX_CLI},
                           {{"GRAVEX_CONF", conf.string()}});
  EXPECT_EQ(pipeline.restoDaSaida(), "fim\n");
  EXPECT_EQ(pipeline.espera(), 0);
  const auto depois = gravex({"read", "--mode", "1"}, {{"GRAVEX_CONF", conf.string()}});
  EXPECT_EQ(depois.codigo, 0) << depois.erros;
  EXPECT_EQ(depois.saida, "  1.250 kg\n");
}

// A scale that speaks only when asked: nothing comes, and the monitor says
// it only listens and what asks.
TEST(GravexMonitor, NadaVeioDizQueSoEscuta) {
  tests::Emulador emulador({"--protocol", "command"});
  tests::PastaTemporaria pasta;
  const auto conf = pasta.mapeia("COM1=" + emulador.caminho() + " 9600 8N1 protocol=command\n");
  tests::Processo monitor(GRAVEX_CLI, {"monitor", "COM1"}, {{"GRAVEX_CONF", conf.string()}});
  ASSERT_TRUE(segura(monitor.pid(), emulador.caminho())) << monitor.erros();
  EXPECT_EQ(monitor.termina(SIGINT), 0) << monitor.erros();
  EXPECT_EQ(linhas(monitor.restoDaSaida()),
            (std::vector<std::string>{
                "stopped: 0 bytes, 0 frames",
                "monitor only listens and sends nothing; a scale of protocol command that speaks only when asked says "
                "nothing here: 'gravex read --port COM1' or 'gravex watch --port COM1' asks it"}));
}
