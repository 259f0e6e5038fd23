// The network paths to a scale against a real device server: Debian's
// ser2net serving gravex-scale-emulator's pty on a loopback port, raw and
// with RFC 2217; a connection that drops and comes back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "gravexlib/Backend.h"
#include "gravexlib/CanalRede.h"
#include "tests/support/Emulador.h"
#include "tests/support/Ser2net.h"

namespace {

using namespace std::chrono;
using gravexlib::CanalRede;
using gravexlib::Espera;
using gravexlib::FalhaAbertura;
using tests::Ser2net;

constexpr auto kPaciencia = seconds(5);  // nothing here waits this long when it works
const std::string kPesoComIac = std::string("  1.2") + '\xFF' + "5 kg";

gravexlib::Prazo daqui(milliseconds ms) { return steady_clock::now() + ms; }

std::unique_ptr<CanalRede> conecta(const std::string& endereco) {
  std::string erro;
  const auto e = gravexlib::enderecoDeRede(endereco, erro);
  if (!e) throw std::runtime_error(erro);
  return CanalRede::conecta(*e, daqui(kPaciencia));
}

// Asks with `pedido` and takes what comes up to the first ETX; how the wait
// ended besides.
std::pair<Espera, std::string> pedeQuadro(CanalRede& canal, const std::string& pedido) {
  const auto prazo = daqui(kPaciencia);
  std::string bytes;
  canal.descarta();
  if (const Espera e = canal.envia(pedido, prazo); e != Espera::Pronto) return {e, bytes};
  for (;;) {
    if (const Espera e = canal.aguardaBytes(prazo); e != Espera::Pronto) return {e, bytes};
    if (!canal.recolhe(bytes)) return {Espera::Perdido, bytes};
    if (bytes.find('\x03') != std::string::npos) return {Espera::Pronto, bytes};
  }
}

class Ser2netCanal : public ::testing::TestWithParam<Ser2net::Modo> {
 protected:
  void SetUp() override {
    if (!Ser2net::instalado()) GTEST_SKIP() << "ser2net is not installed (scripts/dependencias.sh)";
  }
  tests::PastaTemporaria pasta;
};

// A 0xFF in the weight crosses telnet doubled and comes out single; a 0xFF
// before our ENQ must go out doubled, or the server would take "IAC ENQ" as
// a command and the scale would never see its request.
TEST_P(Ser2netCanal, LeituraComByteIacNosDoisSentidos) {
  tests::Emulador emulador({"--weight", kPesoComIac});
  Ser2net servidor(pasta, emulador.caminho(), GetParam());
  auto canal = conecta(servidor.endereco());
  canal->ajustaLinha({9600, 8, 'N', 1});
  for (int i = 0; i < 3; ++i) {
    const auto [espera, bytes] = pedeQuadro(*canal, "\xFF\x05");
    ASSERT_EQ(espera, Espera::Pronto) << "reading " << i;
    EXPECT_EQ(bytes, "\x02" + kPesoComIac + "\x03");
  }
}

// The server stopped: the reading ends at once as lost, not at its deadline;
// while it is away a connection is refused with that word; once it is back
// the next connection reads again.
TEST_P(Ser2netCanal, ConexaoCaiEVolta) {
  tests::Emulador emulador({"--weight", "  2.000 kg"});
  Ser2net servidor(pasta, emulador.caminho(), GetParam());
  auto canal = conecta(servidor.endereco());
  ASSERT_EQ(pedeQuadro(*canal, "\x05").first, Espera::Pronto);

  servidor.para();
  const auto antes = steady_clock::now();
  EXPECT_EQ(pedeQuadro(*canal, "\x05").first, Espera::Perdido);
  EXPECT_LT(steady_clock::now() - antes, seconds(2));
  try {
    conecta(servidor.endereco());
    ADD_FAILURE() << "connected to a stopped server";
  } catch (const FalhaAbertura& falha) {
    EXPECT_NE(std::string(falha.what()).find("connection refused by " + servidor.endereco()), std::string::npos)
        << falha.what();
  }

  servidor.inicia();
  canal = conecta(servidor.endereco());
  canal->ajustaLinha({9600, 8, 'N', 1});
  const auto [espera, bytes] = pedeQuadro(*canal, "\x05");
  ASSERT_EQ(espera, Espera::Pronto);
  EXPECT_EQ(bytes, "\x02  2.000 kg\x03");
}

INSTANTIATE_TEST_SUITE_P(Modos, Ser2netCanal, ::testing::Values(Ser2net::Modo::Cru, Ser2net::Modo::Rfc2217),
                         [](const auto& info) { return info.param == Ser2net::Modo::Cru ? "tcp" : "rfc2217"; });

// The settings we send reach the device server's serial port: what ser2net
// set on the pty is what the emulator's side of it reads (a pty keeps the
// baud rate and stop bits, and always says 8 bits without parity: those two
// are taken from the server's answers).
TEST(Rfc2217, AjustesChegamAoDispositivo) {
  if (!Ser2net::instalado()) GTEST_SKIP() << "ser2net is not installed";
  tests::PastaTemporaria pasta;
  tests::Emulador emulador({});
  Ser2net servidor(pasta, emulador.caminho(), Ser2net::Modo::Rfc2217);
  auto canal = conecta(servidor.endereco());
  canal->ajustaLinha({4800, 7, 'E', 2});
  ASSERT_EQ(pedeQuadro(*canal, "\x05").first, Espera::Pronto);  // the server has opened the pty by now
  const int fd = open(emulador.caminho().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0) << emulador.caminho();
  termios t{};
  const auto prazo = daqui(kPaciencia);
  do {
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    if (cfgetospeed(&t) == B4800 && (t.c_cflag & CSTOPB)) break;
    std::this_thread::sleep_for(milliseconds(20));
  } while (steady_clock::now() < prazo);
  close(fd);
  EXPECT_EQ(cfgetospeed(&t), B4800);
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  const auto doServidor = canal->linhaDoServidor();
  ASSERT_TRUE(doServidor);
  EXPECT_EQ(doServidor->baud, 4800);
  EXPECT_EQ(doServidor->bitsDeDados, 7);
  EXPECT_EQ(doServidor->paridade, 'E');
  EXPECT_EQ(doServidor->bitsDeParada, 2);
}

TEST(Rede, ConexaoRecusadaDizPorQue) {
  try {
    conecta("tcp://127.0.0.1:" + std::to_string(tests::portaLivre()));
    ADD_FAILURE() << "connected to a port nobody listens on";
  } catch (const FalhaAbertura& falha) {
    EXPECT_NE(std::string(falha.what()).find("connection refused"), std::string::npos) << falha.what();
  }
}

// A server that accepts and says nothing: the wait ends at its deadline.
TEST(Rede, LeituraTemPrazo) {
  const int ouvinte = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in endereco{};
  endereco.sin_family = AF_INET;
  endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t tamanho = sizeof endereco;
  ASSERT_EQ(bind(ouvinte, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco), 0);
  ASSERT_EQ(listen(ouvinte, 1), 0);
  ASSERT_EQ(getsockname(ouvinte, reinterpret_cast<sockaddr*>(&endereco), &tamanho), 0);
  auto canal = conecta("rfc2217://127.0.0.1:" + std::to_string(ntohs(endereco.sin_port)));
  canal->ajustaLinha({9600, 8, 'N', 1});  // never answered: not waited for
  const auto antes = steady_clock::now();
  EXPECT_EQ(canal->aguardaBytes(daqui(milliseconds(200))), Espera::Prazo);
  const auto levou = steady_clock::now() - antes;
  EXPECT_GE(levou, milliseconds(200));
  EXPECT_LT(levou, seconds(2));
  close(ouvinte);
}

}  // namespace
