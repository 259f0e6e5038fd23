// libGravex.so against a scale emulator on a real pseudo-terminal, through
// the library's exports as a program calls them, and the port mapping file.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "tests/support/Emulador.h"
#include "tests/support/BibliotecaGravex.h"
#include "tests/support/PastaTemporaria.h"

namespace {

using namespace std::chrono;
using tests::Emulador;
using tests::Gravex;

// A reading that should have ended at once ends well within this even on a
// loaded machine; one that hangs takes the full timeout set in the mapping.
constexpr auto kBemAntesDoTimeout = seconds(5);
constexpr int kTimeoutLongoMs = 15000;

class Serial : public ::testing::Test {
 protected:
  // Maps COM1 to the emulator's port with `resto` as line settings.
  void mapeia(const Emulador& emulador, const std::string& resto = "9600 8N1 timeout=300") {
    pasta.mapeia("COM1=" + emulador.caminho() + " " + resto + "\n");
  }
  tests::PastaTemporaria pasta;
  Gravex gravex{GRAVEX_LIB};
};

struct CasoModo0 {
  const char* comportamento;
  std::string esperado;
};

std::ostream& operator<<(std::ostream& o, const CasoModo0& c) { return o << c.comportamento; }

class ModoZero : public Serial, public ::testing::WithParamInterface<CasoModo0> {};

TEST_P(ModoZero, PedeEPegaOQuadro) {
  Emulador emulador({"--weight", "  12.345 kg", "--behaviour", GetParam().comportamento,
                     "--delay", "1500"});
  mapeia(emulador);
  gravex.modelo(0);
  gravex.modo(0);
  ASSERT_GT(gravex.abre("COM1"), 0) << gravex.motivo();
  EXPECT_EQ(gravex.motivo(), "");
  EXPECT_EQ(gravex.le(), GetParam().esperado);
  EXPECT_EQ(gravex.le(), GetParam().esperado) << "second reading on the same open port";
  gravex.fecha();
}

INSTANTIATE_TEST_SUITE_P(
    Comportamentos, ModoZero,
    ::testing::Values(CasoModo0{"normal", "  12.345 kg"},
                      // noise, a stray ETX, a frame with a control byte, one too long
                      CasoModo0{"garbage", "  12.345 kg"},
                      // an unfinished frame, then the real one
                      CasoModo0{"partial", "  12.345 kg"},
                      CasoModo0{"silent", ""},
                      // answers only after the timeout
                      CasoModo0{"slow", ""}),
    [](const auto& info) { return std::string(info.param.comportamento); });

TEST_F(Serial, RespostaAtrasadaNaoServeParaOPedidoSeguinte) {
  Emulador emulador({"--behaviour", "slow", "--delay", "600", "--weight", "P{n}", "--report"});
  mapeia(emulador);  // timeout 300 ms
  gravex.modo(0);
  ASSERT_GT(gravex.abre("COM1"), 0) << gravex.motivo();
  EXPECT_EQ(gravex.le(), "");
  // The late answer to the first request is waiting in the line now; the
  // second request's own answer comes too late again.
  ASSERT_TRUE(emulador.esperaRelato("sent P1"));
  EXPECT_EQ(gravex.le(), "");
}

TEST_F(Serial, ModeloDeTextoLongoAceitaALinhaInteira) {
  const std::string linha = "ST,GS,+00012.345kg  TARA 00000.000kg  LIQ +00012.345kg";
  Emulador emulador({"--weight", linha});
  mapeia(emulador);
  gravex.modelo(4);
  gravex.modo(0);
  ASSERT_GT(gravex.abre("COM1"), 0) << gravex.motivo();
  EXPECT_EQ(gravex.le(), linha);
  // Too long for a short-text model: skipped like any bad frame.
  gravex.modelo(0);
  EXPECT_EQ(gravex.le(), "");
}

TEST_F(Serial, SilenciosaDesisteNoTimeoutDoMapeamento) {
  Emulador emulador({"--behaviour", "silent"});
  mapeia(emulador, "timeout=400");
  for (int modo : {0, 1}) {
    gravex.modo(modo);
    ASSERT_GT(gravex.abre("COM1"), 0) << gravex.motivo();
    const auto inicio = steady_clock::now();
    EXPECT_EQ(gravex.le(), "");
    const auto gasto = steady_clock::now() - inicio;
    EXPECT_GE(gasto, milliseconds(400)) << "gave up before the timeout, mode " << modo;
    EXPECT_LT(gasto, kBemAntesDoTimeout) << "mode " << modo;
    gravex.fecha();
  }
}

TEST_F(Serial, Modo1DevolveOQuadroMaisNovoEDepoisEsperaOProximo) {
  Emulador emulador({"--mode", "1", "--every", "20", "--weight", "P{n}", "--report"});
  mapeia(emulador, "timeout=" + std::to_string(kTimeoutLongoMs));
  gravex.modo(1);
  ASSERT_GT(gravex.abre("COM1"), 0) << gravex.motivo();
  // Frames sent after the opening wait in the line until the reading.
  ASSERT_TRUE(emulador.esperaRelato("sent P8"));
  const std::string primeiro = gravex.le();
  ASSERT_EQ(primeiro.rfind('P', 0), 0u) << primeiro;
  const int n = std::stoi(primeiro.substr(1));
  EXPECT_GE(n, 8) << "an older frame than the newest one sent";
  // Nothing newer yet, or only just: the next reading is a later frame.
  const std::string segundo = gravex.le();
  ASSERT_EQ(segundo.rfind('P', 0), 0u) << segundo;
  EXPECT_GT(std::stoi(segundo.substr(1)), n);
}

TEST_F(Serial, Modo1SemQuadroPendenteEsperaOProximo) {
  Emulador emulador({"--mode", "1", "--every", "200", "--weight", "  0.500 kg", "--baud", "9600"});
  mapeia(emulador, "9600 8N1 timeout=" + std::to_string(kTimeoutLongoMs));
  gravex.modo(1);
  ASSERT_GT(gravex.abre("COM1"), 0) << gravex.motivo();
  EXPECT_EQ(gravex.le(), "  0.500 kg");
  EXPECT_EQ(gravex.le(), "  0.500 kg");
}

TEST_F(Serial, PortaOcupadaPorOutroProgramaERecusada) {
  Emulador emulador({});
  mapeia(emulador);
  // A second instance of the library from another file: another program.
  const auto copia = pasta.caminho() / "libGravex-outro.so";
  std::filesystem::copy_file(GRAVEX_LIB, copia);
  Gravex outro(copia);

  ASSERT_GT(gravex.abre("COM1"), 0) << gravex.motivo();
  EXPECT_EQ(outro.abre("COM1"), 0);
  EXPECT_NE(outro.motivo().find("busy"), std::string::npos) << outro.motivo();
  EXPECT_NE(outro.motivo().find(emulador.caminho()), std::string::npos) << outro.motivo();
  EXPECT_EQ(outro.le(), "");
  // The first one still reads; once it lets go, the other gets the port.
  EXPECT_EQ(gravex.le(), "   1.250 kg");
  gravex.fecha();
  ASSERT_GT(outro.abre("COM1"), 0) << outro.motivo();
  EXPECT_EQ(outro.motivo(), "");
  EXPECT_EQ(outro.le(), "   1.250 kg");
  outro.fecha();
}

TEST_F(Serial, ReaberturaPeloMesmoProgramaSubstituiAPrimeira) {
  Emulador emulador({});
  mapeia(emulador);
  ASSERT_GT(gravex.abre("COM1"), 0) << gravex.motivo();
  ASSERT_GT(gravex.abre("COM1"), 0) << gravex.motivo();
  EXPECT_EQ(gravex.le(), "   1.250 kg");
}

struct CasoSemPorta {
  const char* caso;
  const char* nome;
  const char* mapeamento;
  const char* motivo;
};

std::ostream& operator<<(std::ostream& o, const CasoSemPorta& c) { return o << c.caso; }

class SemPorta : public Serial, public ::testing::WithParamInterface<CasoSemPorta> {};

TEST_P(SemPorta, AbreNadaEDizPorque) {
  pasta.mapeia(GetParam().mapeamento);
  EXPECT_EQ(gravex.abre(GetParam().nome), 0);
  EXPECT_NE(gravex.motivo().find(GetParam().motivo), std::string::npos) << gravex.motivo();
  EXPECT_EQ(gravex.le(), "");
  gravex.fecha();
}

INSTANTIATE_TEST_SUITE_P(
    Casos, SemPorta,
    ::testing::Values(
        CasoSemPorta{"dispositivoAusente", "COM1", "COM1=/dev/gravex-nao-existe 9600\n",
                     "COM1 (/dev/gravex-nao-existe): no such device"},
        CasoSemPorta{"caminhoAusente", "/dev/gravex-nao-existe", "", "no such device"},
        CasoSemPorta{"naoESerial", "COM1", "COM1=/dev/null\n", "not a serial device"},
        // A typed device path that is no tty is refused before it is opened.
        CasoSemPorta{"caminhoNaoESerial", "/dev/null", "",
                     "/dev/null is not a serial device: a character device of another kind, left unopened"},
        CasoSemPorta{"naoMapeada", "COM9", "COM1=sim\n", "unknown port \"COM9\""},
        CasoSemPorta{"nomeVazio", "", "", "no port name"}),
    [](const auto& info) { return std::string(info.param.caso); });

TEST_F(Serial, EmuladorQueSomeTerminaALeituraNaHora) {
  // Through a name that goes away with the emulator, so that the reading
  // after it never reaches another test's pseudo-terminal of the same number.
  const auto nome = pasta.caminho() / "balanca";
  pasta.mapeia("COM1=" + nome.string() + " timeout=" + std::to_string(kTimeoutLongoMs) + "\n");
  for (int modo : {0, 1}) {
    Emulador emulador({"--behaviour", "silent"});
    std::filesystem::create_symlink(emulador.caminho(), nome);
    gravex.modo(modo);
    ASSERT_GT(gravex.abre("COM1"), 0) << gravex.motivo();
    std::thread desliga([&] {
      std::this_thread::sleep_for(milliseconds(300));
      emulador.encerra();
      std::filesystem::remove(nome);
    });
    const auto inicio = steady_clock::now();
    EXPECT_EQ(gravex.le(), "");
    EXPECT_LT(steady_clock::now() - inicio, kBemAntesDoTimeout) << "mode " << modo;
    desliga.join();
    // Gone for good: the next reading does not wait either.
    const auto depois = steady_clock::now();
    EXPECT_EQ(gravex.le(), "");
    EXPECT_LT(steady_clock::now() - depois, kBemAntesDoTimeout) << "mode " << modo;
    gravex.fecha();
  }
}

TEST_F(Serial, DispositivoQueVoltaEReencontradoNaLeituraSeguinte) {
  // A stable name, as /dev/serial/by-id/ gives a USB adapter across replugs.
  const auto nomeEstavel = pasta.caminho() / "by-id-balanca";
  pasta.mapeia("COM1=" + nomeEstavel.string() + " 9600 8N1 timeout=300\n");
  auto primeiro = std::make_unique<Emulador>(std::vector<std::string>{"--weight", "antes"});
  std::filesystem::create_symlink(primeiro->caminho(), nomeEstavel);
  ASSERT_GT(gravex.abre("COM1"), 0) << gravex.motivo();
  EXPECT_EQ(gravex.le(), "antes");

  // Unplugged. The name goes with it, as a /dev name does, and no other
  // test's pseudo-terminal that takes the number over can be reached by it.
  primeiro.reset();
  std::filesystem::remove(nomeEstavel);
  EXPECT_EQ(gravex.le(), "");
  EXPECT_EQ(gravex.le(), "") << "still away";

  Emulador segundo({"--weight", "depois"});  // plugged in again
  std::filesystem::create_symlink(segundo.caminho(), nomeEstavel);
  EXPECT_EQ(gravex.le(), "depois");
  gravex.fecha();
}

// How the port looks to a program that opens it after us.
struct Liberacao {
  bool trancada;
  bool exclusiva;
  speed_t velocidade;
};

Liberacao comoEsta(const std::string& caminho) {
  const int fd = open(caminho.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  EXPECT_GE(fd, 0);
  Liberacao l{};
  l.trancada = flock(fd, LOCK_EX | LOCK_NB) != 0;
  int exclusiva = 0;
  ioctl(fd, TIOCGEXCL, &exclusiva);
  l.exclusiva = exclusiva != 0;
  termios t{};
  tcgetattr(fd, &t);
  l.velocidade = cfgetospeed(&t);
  close(fd);
  return l;
}

TEST_F(Serial, PortaDevolvidaAoFecharEAoDescarregar) {
  Emulador emulador({});
  mapeia(emulador, "4800 7E1 timeout=300");
  const Liberacao antes = comoEsta(emulador.caminho());
  ASSERT_FALSE(antes.trancada);
  ASSERT_NE(antes.velocidade, B4800);

  ASSERT_GT(gravex.abre("COM1"), 0) << gravex.motivo();
  const Liberacao aberta = comoEsta(emulador.caminho());
  EXPECT_TRUE(aberta.trancada);
  EXPECT_TRUE(aberta.exclusiva);
  EXPECT_EQ(aberta.velocidade, B4800);
  gravex.fecha();
  Liberacao depois = comoEsta(emulador.caminho());
  EXPECT_FALSE(depois.trancada);
  EXPECT_FALSE(depois.exclusiva);
  EXPECT_EQ(depois.velocidade, antes.velocidade);

  // Unloaded with the port still open: given back all the same.
  ASSERT_GT(gravex.abre("COM1"), 0) << gravex.motivo();
  gravex.descarrega();
  ASSERT_EQ(dlopen(GRAVEX_LIB, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
  depois = comoEsta(emulador.caminho());
  EXPECT_FALSE(depois.trancada);
  EXPECT_FALSE(depois.exclusiva);
  EXPECT_EQ(depois.velocidade, antes.velocidade);
}

TEST_F(Serial, SimuladaSoQuandoMapeadaEAvisosComNumeroDaLinha) {
  const auto arquivo = pasta.mapeia("# scales\nCOM3=sim\nCOM4 /dev/ttyUSB0\nCOM5=/dev/ttyUSB0 12345\n");
  EXPECT_GT(gravex.abre("COM3"), 0) << gravex.motivo();
  EXPECT_NE(gravex.le(), "");
  EXPECT_EQ(gravex.abre("COM2"), 0) << "COM2 is the serial port /dev/ttyS1 by default";
  EXPECT_NE(gravex.motivo().find("/dev/ttyS1"), std::string::npos) << gravex.motivo();
  const std::string avisos = gravex.avisos();
  EXPECT_EQ(avisos.rfind(arquivo.string() + ":3: ", 0), 0u) << avisos;
  EXPECT_NE(avisos.find("\n" + arquivo.string() + ":4: COM5: unsupported baud rate"),
            std::string::npos) << avisos;
  EXPECT_EQ(std::count(avisos.begin(), avisos.end(), '\n'), 2);

  pasta.mapeia("COM1=sim\n");
  EXPECT_EQ(gravex.avisos(), "");
}

}  // namespace
