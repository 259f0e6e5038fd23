// The port mapping file and the framing of the weight, on their own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "gravexlib/Backend.h"
#include "tests/support/PastaTemporaria.h"
#include "gravexlib/Mapeamento.h"
#include "gravexlib/Serial.h"
#include "gravexlib/protocolos/Protocolo.h"

namespace {

using namespace gravexlib;

// An empty text under an empty file name gives only the defaults: COM1 to COM8 map to /dev/ttyS0
// to /dev/ttyS7 (index minus one), at 9600 baud with no timeout of their own.
TEST(Mapeamento, SemArquivoCOM1aCOM8SaoAsSeriaisESimEOpcional) {
  const Mapeamento mapa = interpretaMapeamento("", "");
  for (int i = 1; i <= 8; ++i) {
    const auto d = resolve(mapa, "COM" + std::to_string(i));
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->simulada);
    EXPECT_EQ(d->dispositivo, "/dev/ttyS" + std::to_string(i - 1));
    EXPECT_EQ(d->linha.baud, 9600);
    EXPECT_FALSE(d->timeoutMs);
  }
  // COM9 is past the eight defaults, and sim or an empty name resolve to nothing unless a line
  // maps them.
  EXPECT_FALSE(resolve(mapa, "COM9"));
  EXPECT_FALSE(resolve(mapa, "sim"));
  EXPECT_FALSE(resolve(mapa, ""));
  // A device path is a port of its own.
  const auto caminho = resolve(mapa, "/dev/ttyUSB0");
  // No mapping line is needed for a path; it gets the default line settings, such as 8 data bits.
  ASSERT_TRUE(caminho);
  EXPECT_EQ(caminho->dispositivo, "/dev/ttyUSB0");
  EXPECT_EQ(caminho->linha.bitsDeDados, 8);
}

// Comment lines starting with # or ; (even after spaces), blank lines, CRLF endings and spaces
// around '=' are all accepted, and baud, frame and timeout may come in any order.
TEST(Mapeamento, LinhasBoasEmQualquerOrdem) {
  const Mapeamento mapa = interpretaMapeamento(
      "# comment\n\n  ; another\r\n"
      "COM1 = /dev/ttyUSB0 4800 7E2 timeout=250\r\n"
      "COM2=sim\n"
      "balanca=/dev/ttyACM0 timeout=50 8o1 115200\n",
      "m.conf");
  // gtest evaluates the streamed message only when the expectation fails, that is when avisos is
  // not empty, so front() then has an element to show.
  EXPECT_TRUE(mapa.avisos.empty()) << mapa.avisos.front();
  const auto com1 = resolve(mapa, "COM1");
  ASSERT_TRUE(com1);
  EXPECT_EQ(com1->dispositivo, "/dev/ttyUSB0");
  EXPECT_EQ(com1->linha.baud, 4800);
  EXPECT_EQ(com1->linha.bitsDeDados, 7);
  EXPECT_EQ(com1->linha.paridade, 'E');
  EXPECT_EQ(com1->linha.bitsDeParada, 2);
  EXPECT_EQ(com1->timeoutMs, 250);
  EXPECT_EQ(com1->linhaDoArquivo, 4);
  EXPECT_TRUE(resolve(mapa, "COM2")->simulada);
  const auto outra = resolve(mapa, "balanca");
  ASSERT_TRUE(outra);
  // The frame is accepted in lower case (8o1) but parity is stored upper case.
  EXPECT_EQ(outra->linha.paridade, 'O');
  EXPECT_EQ(outra->linha.baud, 115200);
  EXPECT_EQ(outra->timeoutMs, 50);
  EXPECT_EQ(resolve(mapa, "COM3")->dispositivo, "/dev/ttyS2") << "unmapped ports keep the default";
}

// The whole network address, with an IPv6 host in brackets, is kept as the device, and
// protocol=NAME picks the protocol by name.
TEST(Mapeamento, EnderecosDeRede) {
  const Mapeamento mapa = interpretaMapeamento(
      "COM4=tcp://10.0.0.5:4001\n"
      "COM5=rfc2217://[fd00::6]:2217 4800 7E1 protocol=command timeout=2000\n",
      "m.conf");
  EXPECT_TRUE(mapa.avisos.empty()) << mapa.avisos.front();
  EXPECT_EQ(resolve(mapa, "COM4")->dispositivo, "tcp://10.0.0.5:4001");
  const auto com5 = resolve(mapa, "COM5");
  EXPECT_EQ(com5->dispositivo, "rfc2217://[fd00::6]:2217");
  EXPECT_EQ(com5->linha.baud, 4800);
  EXPECT_EQ(com5->protocolo.protocolo->nome, "command");
  // An address given as a port name stands for itself, as a device path does.
  EXPECT_EQ(resolve(mapa, "tcp://127.0.0.1:7000")->dispositivo, "tcp://127.0.0.1:7000");
}

// One bad line, and the exact warning expected after the "file:line: " prefix.
struct LinhaRuim {
  const char* linha;
  const char* aviso;
};

// Lets gtest print a failing parameter as its line.
std::ostream& operator<<(std::ostream& o, const LinhaRuim& c) { return o << c.linha; }

class MapeamentoRuim : public ::testing::TestWithParam<LinhaRuim> {};

// The bad line always comes second after a good COM2=sim, so its warning carries ":2: " and must
// be the only warning.
TEST_P(MapeamentoRuim, AvisaComONumeroDaLinhaEIgnoraALinha) {
  const Mapeamento mapa =
      interpretaMapeamento(std::string("COM2=sim\n") + GetParam().linha + "\n", "/x/Gravex.conf");
  ASSERT_EQ(mapa.avisos.size(), 1u);
  EXPECT_EQ(mapa.avisos[0], std::string("/x/Gravex.conf:2: ") + GetParam().aviso);
  // The bad line changes nothing: COM1 keeps its default.
  EXPECT_EQ(resolve(mapa, "COM1")->dispositivo, "/dev/ttyS0");
  // For the duplicate case this also shows that the first mapping of COM2 wins.
  EXPECT_TRUE(resolve(mapa, "COM2")->simulada);
}

// Baud is checked against a supported set, so 9601 fails, and a second baud such as 4800 is
// reported as unsupported. Timeout must be whole milliseconds from 1 to 600000.
INSTANTIATE_TEST_SUITE_P(
    Linhas, MapeamentoRuim,
    ::testing::Values(
        LinhaRuim{"COM1 /dev/ttyUSB0",
                  "no '='; expected PORT=DEVICE|ADDRESS [BAUD] [8N1] [timeout=MS] [protocol=NAME [OPTION=VALUE]...] or PORT=sim"},
        LinhaRuim{"COM1=", "COM1: nothing after '='; expected PORT=DEVICE|ADDRESS [BAUD] [8N1] "
                           "[timeout=MS] [protocol=NAME [OPTION=VALUE]...] or PORT=sim"},
        LinhaRuim{"=sim", "bad port name ''"},
        LinhaRuim{"COM 1=sim", "bad port name 'COM 1'"},
        LinhaRuim{"COM1=ttyUSB0", "COM1: 'ttyUSB0' is not a device path (such as /dev/ttyUSB0), a network address (tcp://HOST:PORT, rfc2217://HOST:PORT) nor sim"},
        LinhaRuim{"COM1=sim 9600", "COM1: unexpected '9600' after sim"},
        LinhaRuim{"COM1=/dev/ttyUSB0 9601", "COM1: unsupported baud rate '9601'"},
        LinhaRuim{"COM1=/dev/ttyUSB0 9600 4800", "COM1: unsupported baud rate '4800'"},
        LinhaRuim{"COM1=/dev/ttyUSB0 9N1",
                  "COM1: unexpected '9N1'; expected PORT=DEVICE|ADDRESS [BAUD] [8N1] [timeout=MS] [protocol=NAME [OPTION=VALUE]...] or PORT=sim"},
        LinhaRuim{"COM1=/dev/ttyUSB0 timeout=0",
                  "COM1: bad timeout 'timeout=0' (milliseconds, 1 to 600000, once)"},
        LinhaRuim{"COM1=/dev/ttyUSB0 timeout=1s",
                  "COM1: bad timeout 'timeout=1s' (milliseconds, 1 to 600000, once)"},
        LinhaRuim{"COM1=tcp://10.0.0.5", "COM1: no port in 'tcp://10.0.0.5' (expected HOST:PORT)"},
        LinhaRuim{"COM1=rfc2217://[::1:2217 9600", "COM1: expected [IPv6 address]:PORT in 'rfc2217://[::1:2217'"},
        LinhaRuim{"COM2=/dev/ttyUSB0", "COM2 is already mapped on line 1; this line is ignored"}));

// GRAVEX_CONF names the file outright; one that cannot be read yields one warning and the default
// ports.
TEST(Mapeamento, ArquivoDaVariavelQueNaoSeLeViraAviso) {
  tests::PastaTemporaria pasta;
  const auto arquivo = pasta.caminho() / "nao-existe.conf";
  setenv("GRAVEX_CONF", arquivo.c_str(), 1);
  EXPECT_EQ(arquivoDeMapeamento(), arquivo);
  const Mapeamento mapa = carregaMapeamento();
  ASSERT_EQ(mapa.avisos.size(), 1u);
  // rfind from position 0 can match only at the start, so this checks that the warning begins with
  // the path.
  EXPECT_EQ(mapa.avisos[0].rfind(arquivo.string() + ": cannot be read", 0), 0u) << mapa.avisos[0];
  EXPECT_EQ(resolve(mapa, "COM1")->dispositivo, "/dev/ttyS0");

  // Not a file to read at all: refused, never read forever.
  setenv("GRAVEX_CONF", "/dev/zero", 1);
  // /dev/zero is refused for not being a regular file, so the read never starts.
  const Mapeamento zero = carregaMapeamento();
  ASSERT_EQ(zero.avisos.size(), 1u);
  EXPECT_EQ(zero.avisos[0], "/dev/zero: cannot be read (not a regular file); using the default ports");

  // Without the variable: the user's configuration folder, and no warning
  // when there is no file there.
  unsetenv("GRAVEX_CONF");
  // GRAVEX_CONF is unset first because, while set, it is used instead of the configuration folder.
  setenv("XDG_CONFIG_HOME", pasta.caminho().c_str(), 1);
  EXPECT_EQ(arquivoDeMapeamento(), pasta.caminho() / "Gravex.conf");
  EXPECT_TRUE(carregaMapeamento().avisos.empty());
}

// enq, the framing of a mapping line without protocol=, byte by byte as a
// slow line brings it: the texts as the library always read them.
std::vector<std::string> quadros(int modelo, const std::string& bytes) {
  // The parser gets one byte per call and readings are taken after every byte, so a frame split
  // across many reads must still come out whole. A reading without textoComoVeio shows as "?".
  protocolos::Analisador leitor(*protocolos::protocoloPorNome("enq"), {}, modelo);
  std::vector<std::string> saida;
  for (char c : bytes) {
    leitor.recebe(std::string_view(&c, 1));
    for (const auto& l : leitor.tomaLeituras()) saida.push_back(l.textoComoVeio.value_or("?"));
  }
  return saida;
}

// A named case: model number, raw bytes fed in, and the texts expected in order.
struct CasoQuadro {
  const char* nome;
  int modelo;
  std::string bytes;
  std::vector<std::string> esperados;
};

std::ostream& operator<<(std::ostream& o, const CasoQuadro& c) { return o << c.nome; }

class Quadros : public ::testing::TestWithParam<CasoQuadro> {};

TEST_P(Quadros, PulaOQueNaoEQuadroAteOProximoSTX) {
  EXPECT_EQ(quadros(GetParam().modelo, GetParam().bytes), GetParam().esperados);
}

// 60 characters: too long for model 0 yet within model 3, as the cases below show.
const std::string kLonga(60, '7');

// A new STX inside an unfinished frame restarts it; a frame with a control byte inside is dropped
// whole; an empty frame gives no reading; model 42 falls back to model 0's length limit. The
// lambda names each case after nome.
INSTANTIATE_TEST_SUITE_P(
    Casos, Quadros,
    ::testing::Values(
        CasoQuadro{"simples", 0, "\x02  1.250 kg\x03", {"  1.250 kg"}},
        CasoQuadro{"doisSeguidos", 0, "\x02" "1\x03\x02" "2\x03", {"1", "2"}},
        CasoQuadro{"lixoAntes", 0, std::string("\xFF\x00xx\x03\x15", 6) + "\x02" "5 kg\x03", {"5 kg"}},
        CasoQuadro{"parcialEDepoisBom", 0, "\x02" "12.\x02" "12.5 kg\x03", {"12.5 kg"}},
        CasoQuadro{"controleDentro", 0, "\x02" "1\x07" "2\x03\x02" "3\x03", {"3"}},
        CasoQuadro{"vazio", 0, "\x02\x03", {}},
        CasoQuadro{"textoComAcento", 0, "\x02" "1,5 kg \xBA\x03", {"1,5 kg \xBA"}},
        CasoQuadro{"longoDemaisParaModelo0", 0, "\x02" + kLonga + "\x03\x02" "1\x03", {"1"}},
        CasoQuadro{"longoCabeNoModelo3", 3, "\x02" + kLonga + "\x03", {kLonga}},
        CasoQuadro{"modeloForaDaTabelaUsaOModelo0", 42, "\x02" + kLonga + "\x03", {}}),
    [](const auto& info) { return std::string(info.param.nome); });

// Only a tty character device is opened; anything else is refused from what
// stat tells, before any open could set it off.
TEST(Dispositivo, SoTerminalEAberto) {
  // The checks come from stat, so /dev/null (a character device but no tty), a regular file, a
  // folder and a missing path are all refused.
  const tests::PastaTemporaria pasta;
  const auto arquivo = pasta.caminho() / "arquivo";
  std::ofstream(arquivo) << "x";
  struct Caso {
    std::string caminho;
    const char* motivo;
  };
  const Caso recusados[] = {
      {"/dev/null", "is not a serial device: a character device of another kind, left unopened"},
      {arquivo.string(), "is not a serial device: not a character device, left unopened"},
      {pasta.caminho().string(), "is not a serial device: not a character device, left unopened"},
      {(pasta.caminho() / "nada").string(), "no such device"},
  };
  for (const Caso& caso : recusados) {
    SCOPED_TRACE(caso.caminho);
    try {
      // abre must throw FalhaAbertura for each of these, whose what() holds the reason looked up
      // below.
      DispositivoSerial::abre(caso.caminho, LinhaSerial{});
      ADD_FAILURE() << "opened";
    } catch (const FalhaAbertura& falha) {
      EXPECT_NE(std::string(falha.what()).find(caso.motivo), std::string::npos) << falha.what();
    }
  }

  // A pseudo-terminal is a tty: opened, also through a link to it.
  const int mestre = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(mestre, 0);
  // grantpt and unlockpt must succeed before the slave named by ptsname can be opened.
  ASSERT_EQ(grantpt(mestre), 0);
  ASSERT_EQ(unlockpt(mestre), 0);
  const std::string escravo = ptsname(mestre);
  const auto link = pasta.caminho() / "balanca";
  // A link to the slave must be followed to the tty it names.
  std::filesystem::create_symlink(escravo, link);
  for (const std::string& caminho : {escravo, link.string()}) {
    SCOPED_TRACE(caminho);
    std::unique_ptr<DispositivoSerial> aberto;
    EXPECT_NO_THROW(aberto = DispositivoSerial::abre(caminho, LinhaSerial{}));
    // The opened descriptor must really be a terminal, checked with isatty on fd().
    EXPECT_TRUE(aberto && isatty(aberto->fd()));
  }
  // Each opened slave was already closed when its unique_ptr went out of scope in the loop, so
  // only the master is left.
  close(mestre);
}

}  // namespace
