// The rules behind `gravex ports` and `gravex map`, fed with fixture data
// through the same functions libserialport's results go through, and the
// impure parts against this machine, real files and real pseudo-terminals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "gravexlib/portas/AcessoPorta.h"
#include "gravexlib/portas/Descoberta.h"
#include "gravexlib/portas/Descricao.h"
#include "gravexlib/portas/EdicaoMapeamento.h"
#include "tests/support/PastaTemporaria.h"

using namespace portas;

namespace {

// Builds a USB port where only maker, product, serial and stable name vary; the device is always
// /dev/ttyUSB0 and the IDs 0403:6001, as the expected texts below assume.
PortaEncontrada usb(std::string fabricante, std::string produto, std::string serie, std::string estavel = "") {
  PortaEncontrada p;
  p.dispositivo = "/dev/ttyUSB0";
  p.tipo = Tipo::Usb;
  p.vid = 0x0403;
  p.pid = 0x6001;
  p.fabricante = std::move(fabricante);
  p.produto = std::move(produto);
  p.serie = std::move(serie);
  p.nomeEstavel = std::move(estavel);
  return p;
}

// A pseudo-terminal pair, closed at the end.
struct Pty {
  // The two descriptors of the pair; caminho is the device path of the escravo end, which the
  // tests treat as a serial port.
  int mestre = -1, escravo = -1;
  std::string caminho;
  Pty() {
    char nome[256];
    // openpty writes the escravo end's path into nome; on failure it throws, so no test runs with
    // -1 descriptors.
    if (openpty(&mestre, &escravo, nome, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    caminho = nome;
  }
  ~Pty() {
    close(escravo);
    close(mestre);
  }
};

}  // namespace

// descricao joins maker, product, the IDs in hex and the serial, leaving out what is empty. The
// cases trace its fallbacks: no texts gives the IDs alone, a USB port with only a system
// description shows that, and native or Bluetooth ports get a phrase from their Tipo.
TEST(Descricao, DoFabricanteAoTipo) {
  PortaEncontrada nativa;
  nativa.dispositivo = "/dev/ttyS0";
  nativa.tipo = Tipo::Nativa;
  nativa.descricaoDoSistema = "ttyS0";
  PortaEncontrada bluetooth;
  bluetooth.dispositivo = "/dev/rfcomm0";
  bluetooth.tipo = Tipo::Bluetooth;
  PortaEncontrada acm;
  acm.dispositivo = "/dev/ttyACM0";
  acm.tipo = Tipo::Usb;
  acm.descricaoDoSistema = "Arduino Uno";
  PortaEncontrada soIds = usb("", "", "");

  const struct {
    PortaEncontrada porta;
    std::string esperada;
  } casos[] = {
      {usb("FTDI", "FT232R USB UART", "A50285BI"), "FTDI FT232R USB UART (0403:6001), serial A50285BI"},
      // A product that repeats the maker's name is not doubled.
      {usb("FTDI", "ftdi USB Serial", ""), "ftdi USB Serial (0403:6001)"},
      {usb("", "USB Serial", ""), "USB Serial (0403:6001)"},
      {soIds, "USB 0403:6001"},
      {acm, "Arduino Uno"},
      // libserialport's description of a native port is its own name: the kind says more.
      {nativa, "built-in serial port"},
      {bluetooth, "Bluetooth serial port"},
  };
  for (const auto& c : casos) EXPECT_EQ(descricao(c.porta), c.esperada) << c.porta.dispositivo;
}

// nomePreferido gives the by-id name when set and the kernel name otherwise. With two links to
// ttyUSB0, nomeEstavelDe picks usb-A although it is listed second, so the pick does not follow
// list order; a device with no link gets an empty text.
TEST(Descricao, NomeEstavelPreferidoEEscolhidoSempreIgual) {
  EXPECT_EQ(nomePreferido(usb("FTDI", "X", "", "/dev/serial/by-id/usb-FTDI_X-if00-port0")),
            "/dev/serial/by-id/usb-FTDI_X-if00-port0");
  EXPECT_EQ(nomePreferido(usb("FTDI", "X", "")), "/dev/ttyUSB0");

  const std::vector<std::pair<std::string, std::string>> ligacoes = {
      {"/dev/serial/by-id/usb-B-if00", "/dev/ttyUSB0"},
      {"/dev/serial/by-id/usb-A-if00", "/dev/ttyUSB0"},
      {"/dev/serial/by-id/usb-C-if00", "/dev/ttyUSB1"},
  };
  EXPECT_EQ(nomeEstavelDe("/dev/ttyUSB0", ligacoes), "/dev/serial/by-id/usb-A-if00");
  EXPECT_EQ(nomeEstavelDe("/dev/ttyUSB1", ligacoes), "/dev/serial/by-id/usb-C-if00");
  EXPECT_EQ(nomeEstavelDe("/dev/ttyS0", ligacoes), "");
}

// avaliaAcesso reduces the observed facts to one impediment and its reason. The cases fix the
// order: brltty as holder wins over exclusive use and EACCES; exclusive use, a lock or EBUSY mean
// busy, naming the holder when known; under EACCES, a group missing from the user's records and
// one added since login get distinct remedies, while root's group or an active group get plain
// denial; other errors give strerror's text.
TEST(Acesso, MotivosDoMaisEspecificoAoMaisGeral) {
  // Each case starts from a free port with group dialout already active in the process; muda sets
  // only what the case is about, the rest keeping FatosDeAcesso's defaults.
  const auto fatos = [](auto muda) {
    FatosDeAcesso f;
    f.grupo = "dialout";
    f.grupoNoProcesso = true;
    muda(f);
    return f;
  };
  const struct {
    const char* caso;
    FatosDeAcesso fatos;
    Impedimento esperado;
    std::string porque;
  } casos[] = {
      {"livre", fatos([](FatosDeAcesso&) {}), Impedimento::Nenhum, ""},
      {"ausente", fatos([](FatosDeAcesso& f) { f.existe = false; f.erroDeAcesso = ENOENT; }), Impedimento::Ausente,
       "/dev/ttyUSB0 is gone (unplugged?)"},
      {"fora do grupo", fatos([](FatosDeAcesso& f) { f.erroDeAcesso = EACCES; f.grupoNoProcesso = false; }),
       Impedimento::ForaDoGrupo, "not in the dialout group: sudo usermod -aG dialout \"$USER\", then log out and in"},
      {"no grupo desde o login",
       fatos([](FatosDeAcesso& f) { f.erroDeAcesso = EACCES; f.grupoNoProcesso = false; f.grupoNoCadastro = true; }),
       Impedimento::GrupoNaoAtivo, "in the dialout group since the last login: log out and in again"},
      {"grupo do root", fatos([](FatosDeAcesso& f) { f.erroDeAcesso = EACCES; f.grupo = "root"; f.grupoNoProcesso = false; }),
       Impedimento::SemPermissao, "permission denied"},
      {"no grupo e ainda negado", fatos([](FatosDeAcesso& f) { f.erroDeAcesso = EACCES; }), Impedimento::SemPermissao,
       "permission denied"},
      {"exclusiva", fatos([](FatosDeAcesso& f) { f.exclusiva = true; }), Impedimento::Ocupada,
       "busy: open in another program"},
      {"travada", fatos([](FatosDeAcesso& f) { f.travada = true; }), Impedimento::Ocupada,
       "busy: open in another program"},
      {"EBUSY com o dono", fatos([](FatosDeAcesso& f) { f.erroDeAcesso = EBUSY; f.detentores = {{42, "minicom"}}; }),
       Impedimento::Ocupada, "busy: open in minicom (pid 42)"},
      // brltty wins over "busy" and over a permission problem: its remedy is another.
      {"brltty", fatos([](FatosDeAcesso& f) { f.erroDeAcesso = EACCES; f.exclusiva = true; f.detentores = {{7, "brltty"}}; }),
       Impedimento::Brltty, "held by brltty (pid 7); without a braille display: sudo apt remove brltty, then replug"},
      {"outro erro", fatos([](FatosDeAcesso& f) { f.erroDeAcesso = EIO; }), Impedimento::SemPermissao,
       "cannot be opened: Input/output error"},
  };
  for (const auto& c : casos) {
    const Acesso a = avaliaAcesso(c.fatos, "/dev/ttyUSB0");
    EXPECT_EQ(a.impedimento, c.esperado) << c.caso;
    EXPECT_EQ(a.porque, c.porque) << c.caso;
    EXPECT_EQ(a.podeAbrir(), c.esperado == Impedimento::Nenhum) << c.caso;
  }
}

// listaPortas runs against this machine, whose list may be empty, so only its shape is checked:
// paths under /dev/, a description each, and strictly rising paths, meaning sorted without
// duplicates.
TEST(Descoberta, ListaOQueHaESemprePorIdVazioOuFaltando) {
  // Whatever this machine has (often nothing): real devices, in order, and no failure.
  const auto portas = listaPortas();
  for (size_t i = 0; i < portas.size(); ++i) {
    EXPECT_EQ(portas[i].dispositivo.rfind("/dev/", 0), 0u) << portas[i].dispositivo;
    EXPECT_FALSE(descricao(portas[i]).empty());
    if (i > 0) {
      EXPECT_LT(portas[i - 1].dispositivo, portas[i].dispositivo);
    }
  }
  tests::PastaTemporaria pasta;
  // A by-id folder that does not exist must neither fail nor drop ports: the count stays what the
  // default lookup found.
  EXPECT_EQ(listaPortas(pasta / "sem-pasta").size(), portas.size());

  // The by-id folder: links resolved, dangling ones left out.
  tests::escreveArquivo(pasta / "ttyUSB7", "");
  std::filesystem::create_directory(pasta / "by-id");
  // The relative target is taken from the link's own folder, so ../ttyUSB7 reaches the file
  // written above; the next link names a file never created and is left out.
  std::filesystem::create_symlink("../ttyUSB7", pasta / "by-id" / "usb-FTDI_X_A1-if00-port0");
  std::filesystem::create_symlink("../ttyUSB9", pasta / "by-id" / "usb-FTDI_Y_A2-if00-port0");
  const auto ligacoes = ligacoesPorId(pasta / "by-id");
  ASSERT_EQ(ligacoes.size(), 1u);
  EXPECT_EQ(ligacoes[0].first, (pasta / "by-id" / "usb-FTDI_X_A1-if00-port0").string());
  EXPECT_EQ(ligacoes[0].second, resolvido((pasta / "ttyUSB7").string()));
  EXPECT_TRUE(ligacoesPorId(pasta / "nada").empty());
}

// Runs the access checks on a real pseudo-terminal: free, locked with flock, in exclusive mode,
// and held open by another process.
TEST(AcessoReal, PtyLivreTravadaExclusivaEComDetentor) {
  Pty pty;
  EXPECT_TRUE(avaliaAcesso(observaAcesso(pty.caminho), pty.caminho).podeAbrir());

  // The lock our scale library takes, held through another open file.
  {
    // O_NOCTTY keeps the pty from becoming this process's controlling terminal; O_NONBLOCK keeps
    // the open from waiting on the line.
    const int fd = open(pty.caminho.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes flock fail at once instead of waiting; the lock belongs to this descriptor
    // until close, so observaAcesso must report it as travada.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const auto f = observaAcesso(pty.caminho);
    EXPECT_TRUE(f.travada);
    EXPECT_EQ(avaliaAcesso(f, pty.caminho).impedimento, Impedimento::Ocupada);
    close(fd);
  }
  // The look took no lock of its own: the port is free again.
  EXPECT_TRUE(avaliaAcesso(observaAcesso(pty.caminho), pty.caminho).podeAbrir());

  // Exclusive mode is set through the already open escravo descriptor; observaAcesso may meet it
  // either as a refused open or as the flag, and both must give Ocupada.
  ASSERT_EQ(ioctl(pty.escravo, TIOCEXCL), 0);
  if (geteuid() == 0) {  // others get EBUSY at the open; root gets in and asks
    EXPECT_TRUE(observaAcesso(pty.caminho).exclusiva);
  }
  EXPECT_EQ(avaliaAcesso(observaAcesso(pty.caminho), pty.caminho).impedimento, Impedimento::Ocupada);
  // Exclusive mode is cleared before the child's open, which otherwise would fail unless the test
  // runs as root.
  ASSERT_EQ(ioctl(pty.escravo, TIOCNXCL), 0);

  // Another process that holds the device open is named.
  int sinal[2];
  // The pipe makes the parent wait until the child has the device open, so detentoresDe never runs
  // before there is a holder.
  ASSERT_EQ(pipe(sinal), 0);
  const pid_t filho = fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) {
    const int fd = open(pty.caminho.c_str(), O_RDWR | O_NOCTTY);
    const char c = fd >= 0 ? 'y' : 'n';
    (void)!write(sinal[1], &c, 1);
    pause();
    // _exit skips atexit handlers and static destructors, so the forked copy never runs the test
    // runner's cleanup.
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(sinal[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  // Read while the child holds the device. This process holds the escravo end as well, yet only
  // the child is expected, so the caller is not counted among the holders.
  const auto detentores = detentoresDe(pty.caminho);
  kill(filho, SIGKILL);
  waitpid(filho, nullptr, 0);
  close(sinal[0]);
  close(sinal[1]);
  ASSERT_EQ(detentores.size(), 1u);
  EXPECT_EQ(detentores[0].pid, filho);
  EXPECT_FALSE(detentores[0].nome.empty());
  EXPECT_TRUE(detentoresDe(pty.caminho).empty());

  // A path that does not exist gives Ausente; the second argument is only the name used in the
  // reason.
  EXPECT_EQ(avaliaAcesso(observaAcesso("/dev/ttyUSB-que-nao-existe"), "x").impedimento, Impedimento::Ausente);
}

// editaMapeamento changes one port's lines in the file text and keeps every other byte, comments
// and CRLF endings included. A new line replaces only the first definition, the one in effect, or
// is appended in the file's own line ending, after a newline if the text lacks one; nullopt
// removes every definition. Comments naming the port and longer names such as COM10 stay.
TEST(EdicaoMapeamento, UmaLinhaMudaORestoFica) {
  const std::string cabeca = "# scales\n\nCOM2=/dev/ttyS1 4800 7E1  # the old one\n";
  const struct {
    const char* caso;
    std::string antes, porta;
    std::optional<std::string> linha;
    std::string depois;
    bool mudou;
  } casos[] = {
      {"arquivo novo", "", "COM1", "COM1=/dev/ttyUSB0", "COM1=/dev/ttyUSB0\n", true},
      {"acrescenta no fim", cabeca, "COM1", "COM1=sim", cabeca + "COM1=sim\n", true},
      {"fim sem quebra", "COM2=sim", "COM1", "COM1=sim", "COM2=sim\nCOM1=sim\n", true},
      {"troca no lugar", "# a\nCOM1 = /dev/ttyS0\n# b\n", "COM1", "COM1=/dev/ttyUSB0 9600 8N1",
       "# a\nCOM1=/dev/ttyUSB0 9600 8N1\n# b\n", true},
      {"CRLF mantido", "# a\r\nCOM1=/dev/ttyS0\r\nCOM2=sim\r\n", "COM1", "COM1=sim", "# a\r\nCOM1=sim\r\nCOM2=sim\r\n", true},
      {"CRLF no acrescimo", "# a\r\n", "COM3", "COM3=sim", "# a\r\nCOM3=sim\r\n", true},
      {"comentario com o nome fica", "# COM1=/dev/ttyS0\n", "COM1", "COM1=sim", "# COM1=/dev/ttyS0\nCOM1=sim\n", true},
      {"so a primeira, a que vale", "COM1=/dev/ttyS0\nCOM1=/dev/ttyS1\n", "COM1", "COM1=sim",
       "COM1=sim\nCOM1=/dev/ttyS1\n", true},
      {"igual nao muda", "COM1=sim\n", "COM1", "COM1=sim", "COM1=sim\n", false},
      {"COM1 nao e COM10", "COM10=sim\n", "COM1", "COM1=sim", "COM10=sim\nCOM1=sim\n", true},
      {"remove todas", "# a\nCOM1=/dev/ttyS0\nCOM2=sim\nCOM1=/dev/ttyS1\n", "COM1", std::nullopt, "# a\nCOM2=sim\n", true},
      {"remove o que nao ha", cabeca, "COM1", std::nullopt, cabeca, false},
  };
  for (const auto& c : casos) {
    // mudou starts as the opposite of the expected answer, so a function that never set it would
    // fail every case.
    bool mudou = !c.mudou;
    EXPECT_EQ(editaMapeamento(c.antes, c.porta, c.linha, mudou), c.depois) << c.caso;
    EXPECT_EQ(mudou, c.mudou) << c.caso;
  }
}

// linhaDeMapeamento checks the words with the parser's own rules and writes them as one line, or
// returns nullopt with erro set. A port name with a blank or a leading '#', or a value holding a
// newline, is refused because the line would read back differently.
TEST(EdicaoMapeamento, LinhaPelasRegrasDoParser) {
  std::string erro;
  EXPECT_EQ(linhaDeMapeamento("COM1", {"/dev/ttyUSB0", "9600", "8N1", "timeout=700"}, erro),
            "COM1=/dev/ttyUSB0 9600 8N1 timeout=700");
  EXPECT_EQ(linhaDeMapeamento("COM3", {"sim"}, erro), "COM3=sim");
  const struct {
    std::string porta;
    std::vector<std::string> palavras;
    std::string erro;
  } ruins[] = {
      {"COM1", {"/dev/ttyUSB0", "9601"}, "COM1: unsupported baud rate '9601'"},
      {"COM1", {"ttyUSB0"}, "COM1: 'ttyUSB0' is not a device path (such as /dev/ttyUSB0), a network address (tcp://HOST:PORT, rfc2217://HOST:PORT) nor sim"},
      {"COM1", {"/dev/ttyUSB0", "timeout=0"}, "COM1: bad timeout 'timeout=0' (milliseconds, 1 to 600000, once)"},
      {"COM1", {"sim", "9600"}, "COM1: unexpected '9600' after sim"},
      {"COM 1", {"sim"}, "'COM 1' cannot be a port name (such as COM1)"},
      {"#COM1", {"sim"}, "'#COM1' cannot be a port name (such as COM1)"},
      {"COM1", {"/dev/tty\nCOM2=sim"}, "'/dev/tty\nCOM2=sim' cannot stand in a mapping line"},
  };
  for (const auto& r : ruins) {
    erro.clear();
    EXPECT_EQ(linhaDeMapeamento(r.porta, r.palavras, erro), std::nullopt) << r.erro;
    EXPECT_EQ(erro, r.erro);
  }
}

// A scale's name and place on its mapping line: quoted or not, blanks,
// quotes and backslashes inside, UTF-8; controls and broken quoting refused
// with the reason; the rest of the line reads as it did.
TEST(NomesNoMapeamento, LinhasLidasOuRecusadas) {
  const struct {
    const char* linha;
    std::string nome, lugar, aviso;  // the warning after "m:1: COM1: "; "" when taken
  } casos[] = {
      {"COM1=/dev/ttyUSB0 9600 8N1", "", "", ""},
      {"COM1=/dev/ttyUSB0 name=Padaria", "Padaria", "", ""},
      {"COM1=sim name=Padaria place=Loja", "Padaria", "Loja", ""},
      {"COM1=/dev/ttyUSB0 \"name=Expedição 2\"", "", "", "unexpected '\"name=Expedição'"},
      {"COM1=/dev/ttyUSB0 name=\"Expedição 2\" 9600 place=\"Doca  sul\"", "Expedição 2", "Doca  sul", ""},
      {"COM1=/dev/ttyUSB0 name=\"O \\\"grande\\\"\"", "O \"grande\"", "", ""},
      {"COM1=/dev/ttyUSB0 name=\"C:\\\\pesos\"", "C:\\pesos", "", ""},
      {"COM1=/dev/ttyUSB0 name=a\"b\\c", "a\"b\\c", "", ""},
      {"COM1=/dev/ttyUSB0 protocol=line name=\"Linha 1\" confirm=2", "Linha 1", "", ""},
      {"COM1=/dev/ttyUSB0 name=\"\"", "", "", "name= needs a text; leave it out for none"},
      {"COM1=/dev/ttyUSB0 name=\"Expedição 2", "", "", "name=: the quote is never closed"},
      {"COM1=/dev/ttyUSB0 place=\"a\"b", "", "", "place=: a blank goes after the closing quote"},
      {"COM1=/dev/ttyUSB0 name=\"a\\tb\"", "", "", "name=: inside quotes a backslash goes only before a quote or a backslash"},
      {"COM1=/dev/ttyUSB0 name=\"a\tb\"", "", "", "name= holds a control character (U+0009): a name or a place is one line of plain text"},
      {"COM1=/dev/ttyUSB0 name=a\x1b[2J", "", "", "name= holds a control character (U+001B): a name or a place is one line of plain text"},
      {"COM1=/dev/ttyUSB0 name=a\xc2\x9b" "b", "", "", "name= holds a control character (U+009B): a name or a place is one line of plain text"},
      {"COM1=/dev/ttyUSB0 name=\xe2\x80\xae" "abc", "", "", "name= holds a control character (U+202E): a name or a place is one line of plain text"},
      {"COM1=/dev/ttyUSB0 name=\xc3", "", "", "name= is not UTF-8 text"},
      {"COM1=/dev/ttyUSB0 name=A name=B", "", "", "name= given twice"},
      {"COM1=sim 9600 name=A", "", "", "unexpected '9600' after sim"},
  };
  const std::string longo(65, 'x');
  for (const auto& c : casos) {
    const auto mapa = gravexlib::interpretaMapeamento(std::string(c.linha) + "\n", "m");
    if (!c.aviso.empty()) {
      ASSERT_EQ(mapa.avisos.size(), 1u) << c.linha;
      // Only the start is compared: the 11 characters of 'm:1: COM1: ', from the file name, line
      // and port, plus the expected reason; text after it is not checked.
      EXPECT_EQ(mapa.avisos[0].substr(0, 11 + c.aviso.size()), "m:1: COM1: " + c.aviso) << c.linha;
      continue;
    }
    ASSERT_TRUE(mapa.avisos.empty()) << c.linha << ": " << mapa.avisos.front();
    EXPECT_EQ(mapa.portas.at("COM1").nome, c.nome) << c.linha;
    EXPECT_EQ(mapa.portas.at("COM1").lugar, c.lugar) << c.linha;
  }
  EXPECT_EQ(gravexlib::interpretaMapeamento("COM1=sim name=" + longo + "\n", "m").avisos,
            std::vector<std::string>{"m:1: COM1: name= is longer than 64 characters"});
  // Two scales of one name: both kept, and said.
  const auto dois = gravexlib::interpretaMapeamento("COM1=sim name=A\nCOM2=sim name=A\n", "m");
  // A repeated name warns on the later line, naming the earlier port, and both mappings are kept.
  EXPECT_EQ(dois.avisos, std::vector<std::string>{"m:2: COM2 is named 'A' as COM1 is"});
  EXPECT_EQ(dois.portas.at("COM2").nome, "A");
}

// What the writers put on the line, the parser reads back as it was given.
TEST(NomesNoMapeamento, EscritaELeituraDeVolta) {
  const std::string textos[] = {"Padaria", "Expedição 2", "O \"grande\"", "C:\\pesos\\", "\"", "a  b", "Пекарня 東"};
  for (const auto& texto : textos) {
    std::string erro;
    const auto linha = linhaDeMapeamento("COM2", {"/dev/ttyUSB0", "4800", "8N1", "name=" + texto, "place=" + texto}, erro);
    ASSERT_TRUE(linha) << texto << ": " << erro;
    const auto mapa = gravexlib::interpretaMapeamento(*linha, "m");
    ASSERT_TRUE(mapa.avisos.empty()) << *linha;
    const auto& d = mapa.portas.at("COM2");
    EXPECT_EQ(d.nome, texto);
    EXPECT_EQ(d.lugar, texto);
    EXPECT_EQ(d.linha.baud, 4800);
    // textoDoDestino rebuilds the text from the parsed destination; matching the written line
    // shows there is one spelling for it.
    EXPECT_EQ(*linha, "COM2=" + textoDoDestino(d)) << "one way of writing a destination";
  }
  std::string erro;
  EXPECT_EQ(linhaDeMapeamento("COM2", {"sim", "name=Loja", "place="}, erro), "COM2=sim name=Loja") << "empty: none";
  // The newline would start a second mapping line, so it is refused as a control character.
  EXPECT_EQ(linhaDeMapeamento("COM2", {"sim", "name=a\nCOM3=sim"}, erro), std::nullopt);
  EXPECT_EQ(erro, "name= holds a control character (U+000A): a name or a place is one line of plain text");

  // Naming alone keeps the device and settings, and the other text.
  const auto mapa = gravexlib::interpretaMapeamento("COM1=/dev/ttyUSB0 4800 7E1 name=A place=\"Doca 1\"\n", "m");
  // linhaNomeada starts from the port's parsed destination and changes only name and place,
  // quoting a name with a blank; device, baud and framing come from the file unchanged.
  EXPECT_EQ(linhaNomeada(mapa, "COM1", {"name=Expedição 2"}, erro),
            "COM1=/dev/ttyUSB0 4800 7E1 name=\"Expedição 2\" place=\"Doca 1\"");
  EXPECT_EQ(linhaNomeada(mapa, "COM1", {"place="}, erro), "COM1=/dev/ttyUSB0 4800 7E1 name=A");
  // COM8 is not in the file yet still maps to /dev/ttyS7 9600 8N1, so it has a default; COM9 has
  // none and needs its device.
  EXPECT_EQ(linhaNomeada(mapa, "COM8", {"name=B"}, erro), "COM8=/dev/ttyS7 9600 8N1 name=B") << "a default port";
  EXPECT_EQ(linhaNomeada(mapa, "COM9", {"name=B"}, erro), std::nullopt);
  EXPECT_EQ(erro, "COM9 is not mapped: give its device too, such as /dev/ttyUSB0");
  EXPECT_EQ(linhaNomeada(mapa, "COM1", {"name=B", "9600"}, erro), std::nullopt);
  EXPECT_EQ(erro, "unexpected '9600': without a device, only name= and place=");
}

// gravaMapeamento reads the file, gives its text to the editor and writes the result whole,
// returning an empty text on success or its reason for refusing, in which case the file stays as
// it was.
TEST(EdicaoMapeamento, GravaPorInteiroOuNaoToca) {
  tests::PastaTemporaria pasta;
  const auto arquivo = pasta / "conf" / "Gravex.conf";
  const auto acrescenta = [](const std::string& antes) -> std::optional<std::string> { return antes + "COM1=sim\n"; };

  // A new file in a new folder.
  EXPECT_EQ(gravaMapeamento(arquivo, acrescenta), "");
  EXPECT_EQ(tests::leArquivo(arquivo), "COM1=sim\n");

  // Replaced by a new file (a rename), keeping its mode.
  chmod(arquivo.c_str(), 0640);
  struct stat antes {}, depois {};
  stat(arquivo.c_str(), &antes);
  EXPECT_EQ(gravaMapeamento(arquivo, acrescenta), "");
  stat(arquivo.c_str(), &depois);
  // A new inode shows the file was replaced rather than rewritten in place, and its 0640 mode
  // carried over to the replacement.
  EXPECT_NE(antes.st_ino, depois.st_ino);
  EXPECT_EQ(depois.st_mode & 07777, 0640u);
  EXPECT_EQ(tests::leArquivo(arquivo), "COM1=sim\nCOM1=sim\n");

  // Nothing to change: not even touched.
  EXPECT_EQ(gravaMapeamento(arquivo, [](const std::string&) { return std::nullopt; }), "");
  stat(arquivo.c_str(), &antes);
  EXPECT_EQ(antes.st_ino, depois.st_ino);

  // Read-only stays whole, also for root.
  chmod(arquivo.c_str(), 0444);
  // Root could write a 0444 file, so this refusal has to come from the mode bits rather than from
  // a failed open.
  EXPECT_EQ(gravaMapeamento(arquivo, acrescenta), "the file is read-only");
  EXPECT_EQ(tests::leArquivo(arquivo), "COM1=sim\nCOM1=sim\n");

  // A link of ours is written through and stays a link.
  const auto ligacao = pasta / "ligado.conf";
  const auto alvo = pasta / "alvo.conf";
  tests::escreveArquivo(alvo, "# mine\n");
  std::filesystem::create_symlink(alvo, ligacao);
  // Through a symbolic link the new text lands in the target, and the link is not replaced by a
  // plain file.
  EXPECT_EQ(gravaMapeamento(ligacao, acrescenta), "");
  EXPECT_TRUE(std::filesystem::is_symlink(ligacao));
  EXPECT_EQ(tests::leArquivo(alvo), "# mine\nCOM1=sim\n");

  // Not a mapping file at all.
  std::filesystem::create_directory(pasta / "pasta.conf");
  EXPECT_EQ(gravaMapeamento(pasta / "pasta.conf", acrescenta), "not a regular file");
  tests::escreveArquivo(pasta / "grande.conf", std::string((1 << 20) + 1, '#'));
  // One byte past 1 MiB is refused, and the size below shows the file was not rewritten.
  EXPECT_EQ(gravaMapeamento(pasta / "grande.conf", acrescenta), "larger than 1 MiB: not a mapping file");
  EXPECT_EQ(std::filesystem::file_size(pasta / "grande.conf"), (1u << 20) + 1);
}

// The file system's own refusal, as a read-only mount gives it, whether the
// file is there already or not: said in the user's words, and nothing changes.
TEST(EdicaoMapeamento, RecusaDoSistemaDeArquivosDizPorQue) {
  tests::PastaTemporaria pasta;
  const auto existente = pasta / "Gravex.conf";
  tests::escreveArquivo(existente, "# mine\n");
  const auto acrescenta = [](const std::string& antes) -> std::optional<std::string> { return antes + "COM1=sim\n"; };
  struct Caso {
    std::filesystem::path arquivo;
    int erro;
    std::string motivo;
  } casos[] = {
      {existente, EROFS, "the file system is read-only"},
      {pasta / "novo" / "Gravex.conf", EROFS, "the file system is read-only"},
      {existente, ENOSPC, std::strerror(ENOSPC)},
  };
  for (const auto& c : casos) {
    // gravaMapeamento's third argument takes the path, text, mode and optional owner and returns
    // an errno; returning c.erro makes every write fail with that code, for the existing file and
    // for one in a folder not yet created.
    const auto recusa = [&](const std::filesystem::path&, std::string_view, mode_t, std::optional<platform::Dono>) {
      return c.erro;
    };
    // EROFS gets its own words; other codes, such as ENOSPC, come as strerror's text.
    EXPECT_EQ(gravaMapeamento(c.arquivo, acrescenta, recusa), c.motivo) << c.arquivo;
  }
  EXPECT_EQ(tests::leArquivo(existente), "# mine\n");
  EXPECT_FALSE(std::filesystem::exists(pasta / "novo" / "Gravex.conf"));
}
