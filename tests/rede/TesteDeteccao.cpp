// Detection: the judging of bytes on its own, then the whole sweep on a pty
// against the emulator at a few baud rates and protocols (the whole matrix
// is in bench/rede), and against ports that must give nothing: a silent one
// and one of random bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "gravexlib/Deteccao.h"
#include "gravexlib/Serial.h"
#include "gravexlib/emulador/Habitos.h"
#include "tests/support/Emulador.h"

namespace {

using gravexlib::Avaliador;

std::string aleatorios(std::size_t n, unsigned semente) {
  std::mt19937 gerador(semente);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gerador() & 0xFF);
  return s;
}

TEST(Avaliador, DoisQuadrosQueConcordamDaoOProtocoloMaisEstreito) {
  struct Caso {
    const char* nome;
    std::string bytes;
    const char* protocolo;  // nullptr: nothing found
  };
  const std::string enq5 = "\x02" "01250\x03";
  for (const Caso& c : std::initializer_list<Caso>{
           // enq reads these too; enq5's rule is the narrower one
           {"enq5", enq5 + enq5, "enq5"},
           {"enq5 weights changing", "\x02" "01250\x03\x02" "01300\x03", "enq5"},
           {"enq text", "\x02  1.250 kg\x03\x02  1.250 kg\x03", "enq"},
           {"command", "S S     1.250 kg\r\nS S     1.260 kg\r\n", "command"},
           // line reads these too
           {"lf-status", "\n 1G       1.250kg \r\n 1G       1.250kg \r", "lf-status"},
           {"one frame only", enq5, nullptr},
           {"frames of two shapes", "\x02" "ab\x03\x02" "abcdef\x03", nullptr},
           {"noise between", std::string("\xFF\x00\x02" "01250\x03\x80\x02" "01250\x03", 17), "enq5"},
           // noise forms short "frames" of the loose rules at once
           {"short enq texts", "\x02" "5\x03\x02" "7\x03\x02" "1\x03", nullptr},
           {"enq text with control bytes", "\x02" "1\x7F" "250\x03\x02" "1\x7F" "250\x03", nullptr},
       }) {
    SCOPED_TRACE(c.nome);
    for (std::size_t corte = 0; corte <= c.bytes.size(); ++corte) {
      Avaliador a;
      a.recebe(std::string_view(c.bytes).substr(0, corte));
      a.recebe(std::string_view(c.bytes).substr(corte));
      a.silencio();
      const auto achado = a.achado();
      if (!c.protocolo) {
        EXPECT_FALSE(achado) << "cut " << corte << ": " << achado->protocolo->nome;
        continue;
      }
      ASSERT_TRUE(achado) << "cut " << corte;
      EXPECT_EQ(achado->protocolo->nome, c.protocolo);
      EXPECT_EQ(achado->quadros.size(), 2u);
    }
  }
}

// The sweep takes what each unit says: every protocol that reads without
// options, by precedence, and every line setting a protocol names after the
// common ones.
TEST(Varredura, SegueOQueCadaProtocoloDiz) {
  const auto& tentados = gravexlib::protocolosATentar();
  const auto& linhas = gravexlib::linhasATentar();
  EXPECT_EQ(linhas.front(), (gravexlib::LinhaSerial{9600, 8, 'N', 1}));
  for (const protocolos::Protocolo* p : protocolos::protocolos()) {
    const bool tentado = std::find(tentados.begin(), tentados.end(), p) != tentados.end();
    EXPECT_EQ(tentado, p->precedencia > 0) << p->nome;
    for (const auto& l : p->linhas) EXPECT_NE(std::find(linhas.begin(), linhas.end(), l), linhas.end()) << p->nome;
  }
  for (std::size_t i = 1; i < tentados.size(); ++i)
    EXPECT_GT(tentados[i - 1]->precedencia, tentados[i]->precedencia) << tentados[i]->nome;
}

TEST(Avaliador, BytesAleatoriosNaoAchamNada) {
  for (unsigned semente = 1; semente <= 20; ++semente) {
    Avaliador a;
    const std::string bytes = aleatorios(64 * 1024, semente);
    for (std::size_t i = 0; i < bytes.size(); i += 97) a.recebe(std::string_view(bytes).substr(i, 97));
    a.silencio();
    const auto achado = a.achado();
    EXPECT_FALSE(achado) << "seed " << semente << ": " << achado->protocolo->nome << " in \""
                         << achado->quadros[0].bruto << "\"";
  }
}

// What a UART at another rate makes of a frame is mostly bytes no protocol
// sends; frames at the right rate, checksum bytes and all, are not.
TEST(Avaliador, BytesDeOutraVelocidadeSaoEmbaralhados) {
  const struct {
    std::string bytes;
    bool embaralhado;
  } casos[] = {
      {std::string("\x00\x80x\x80\x80\x80\x80x\xF8\x80\x00\x80", 12), true},  // a frame sent 4x slower
      {"\xE6\x9E", true},                                                         // two bytes of a faster one
      {"\x02" "01250\x03", false},
      {"S S     1.250 kg\r\n", false},
      {"\x06", false},  // an acknowledgement alone
      {std::string("\x02" "0001250" "0000000" "000000\r\xB7", 23), false},  // a high checksum byte
      {"", false},
  };
  for (const auto& c : casos) {
    Avaliador a;
    a.recebe(c.bytes);
    EXPECT_EQ(a.embaralhado(), c.embaralhado) << '"' << c.bytes << '"';
  }
}

// Whether this machine gives pseudo-terminals (a container may not).
bool temPts() {
  const int fd = posix_openpt(O_RDWR | O_NOCTTY);
  if (fd < 0) return false;
  close(fd);
  return true;
}
#define PRECISA_DE_PTS() \
  if (!temPts()) GTEST_SKIP() << "no pseudo-terminals here (/dev/ptmx or /dev/pts missing)"

gravexlib::Deteccao detectaEm(const std::string& caminho) {
  auto canal = gravexlib::CanalSerial::abre(caminho, {});
  gravexlib::OpcoesDeDeteccao opcoes;
  return gravexlib::detecta(*canal, opcoes);
}

// A scale of a protocol without a request sends on its own, ten times a
// second as such scales do.
std::vector<std::string> argumentosDoEmulador(int baud, const std::string& protocolo) {
  std::vector<std::string> a{"--baud", std::to_string(baud), "--protocol", protocolo};
  if (protocolos::protocoloPorNome(protocolo)->pedidoPadrao.empty()) a.insert(a.end(), {"--mode", "1", "--every", "100"});
  return a;
}

struct Celula {
  int baud;
  const char* protocolo;
};
// Test names and failures say the cell, not its bytes.
void PrintTo(const Celula& c, std::ostream* os) { *os << c.baud << ' ' << c.protocolo; }

class DeteccaoNoPty : public ::testing::TestWithParam<Celula> {};

TEST_P(DeteccaoNoPty, AchaVelocidadeEProtocolo) {
  PRECISA_DE_PTS();
  const auto [baud, protocolo] = GetParam();
  tests::Emulador emulador(argumentosDoEmulador(baud, protocolo));
  const auto d = detectaEm(emulador.caminho());
  ASSERT_TRUE(d.linha) << "nothing found";
  EXPECT_EQ(d.linha->baud, baud);
  EXPECT_EQ(d.protocolo->nome, protocolo);
  EXPECT_EQ(d.quadros.size(), 2u);
  // Found at the first setting of its rate: the sweep never passes the
  // right one by (a pty takes any data bits and parity as 8N1).
  const auto& linhas = gravexlib::linhasATentar();
  const auto primeira = std::find_if(linhas.begin(), linhas.end(), [&](const auto& l) { return l.baud == baud; });
  std::string tentadas;
  for (const auto& [l, visto] : d.tentativas) tentadas += "\n  " + std::to_string(l.baud) + ": " + visto;
  EXPECT_EQ(d.tentativas.size(), static_cast<std::size_t>(primeira - linhas.begin()) + 1) << tentadas;
}

// A scale that sends by itself with a pause between frames (continuous,
// line) is heard across the pause at any rate.
INSTANTIATE_TEST_SUITE_P(Algumas, DeteccaoNoPty,
                         ::testing::Values(Celula{9600, "enq"}, Celula{4800, "command"},
                                           Celula{2400, "continuous"}, Celula{19200, "enq5"},
                                           Celula{9600, "continuous"}, Celula{38400, "continuous"},
                                           Celula{4800, "line"}, Celula{57600, "line"},
                                           Celula{2400, "lf-status"}),
                         [](const auto& info) {
                           std::string nome = std::to_string(info.param.baud) + "_" + info.param.protocolo;
                           for (char& c : nome)
                             if (c == '-') c = '_';
                           return nome;
                         });

// A pty of our own whose far side is silent, or sends random bytes all the
// time: the whole sweep runs and finds nothing. A silent port is given up
// after the quick pass, within 5 s; random bytes get the patient one too.
TEST(DeteccaoNoPty, PortaMudaEPortaDeLixoNaoAchamNada) {
  PRECISA_DE_PTS();
  for (const bool lixo : {false, true}) {
    SCOPED_TRACE(lixo ? "random bytes" : "silent");
    int mestre = -1, escravo = -1;
    char nome[128];
    ASSERT_EQ(openpty(&mestre, &escravo, nome, nullptr, nullptr), 0);
    std::atomic<bool> para{false};
    std::thread emissor([&] {
      std::mt19937 gerador(7);
      std::string bloco(64, '\0');
      while (!para) {
        if (lixo) {
          for (char& c : bloco) c = static_cast<char>(gerador() & 0xFF);
          [[maybe_unused]] auto n = write(mestre, bloco.data(), bloco.size());
        }
        // Drain what detection sends, as a scale's UART would.
        char entrada[256];
        pollfd p{mestre, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) [[maybe_unused]] auto n = read(mestre, entrada, sizeof entrada);
      }
    });
    const auto inicio = std::chrono::steady_clock::now();
    const auto d = detectaEm(nome);
    const auto duracao = std::chrono::steady_clock::now() - inicio;
    para = true;
    emissor.join();
    close(escravo);
    close(mestre);
    EXPECT_FALSE(d.linha) << d.protocolo->nome;
    const std::size_t linhas = gravexlib::linhasATentar().size();
    EXPECT_EQ(d.tentativas.size(), lixo ? 2 * linhas : linhas);
    if (!lixo) {
      EXPECT_LE(duracao, std::chrono::seconds(5));
    }
  }
}

// Habits of real scales, each with a protocol it shows in (the whole grid,
// every habit × protocol × baud, is bench/rede's): detection finds the rate
// and protocol, whichever pass it takes.
struct Habito {
  const char* habito;
  int baud;
  const char* protocolo;
};
void PrintTo(const Habito& c, std::ostream* os) { *os << c.habito << ' ' << c.baud << ' ' << c.protocolo; }

class DeteccaoComHabito : public ::testing::TestWithParam<Habito> {};

TEST_P(DeteccaoComHabito, AchaVelocidadeEProtocolo) {
  PRECISA_DE_PTS();
  const auto [habito, baud, protocolo] = GetParam();
  auto argumentos = argumentosDoEmulador(baud, protocolo);
  argumentos.insert(argumentos.end(), {"--habit", habito});
  tests::Emulador emulador(argumentos);
  const auto d = detectaEm(emulador.caminho());
  std::string tentadas;
  for (const auto& [l, visto] : d.tentativas) tentadas += "\n  " + std::to_string(l.baud) + ": " + visto;
  ASSERT_TRUE(d.linha) << "nothing found" << tentadas;
  EXPECT_EQ(d.linha->baud, baud) << tentadas;
  EXPECT_EQ(d.protocolo->nome, protocolo) << tentadas;
}

INSTANTIATE_TEST_SUITE_P(
    Tabela, DeteccaoComHabito,
    ::testing::Values(Habito{"error-reply", 9600, "command"}, Habito{"error-reply", 4800, "w-request"},
                      Habito{"error-reply", 2400, "lf-status"}, Habito{"error-reply", 19200, "enq5"},
                      Habito{"echo", 9600, "enq"}, Habito{"echo", 19200, "command"}, Habito{"echo", 2400, "lf-status"},
                      Habito{"late", 9600, "enq5"}, Habito{"late", 4800, "command"},
                      // its answer begins with LF as its request does: no echo to drop
                      Habito{"late", 2400, "lf-status"},
                      Habito{"xon", 9600, "enq-priced"}, Habito{"xon", 2400, "continuous"},
                      Habito{"on-change", 9600, "continuous"}, Habito{"fast", 2400, "continuous"},
                      Habito{"fast", 19200, "line"}, Habito{"split", 9600, "command"},
                      Habito{"split", 4800, "continuous"}, Habito{"checksum", 9600, "w-request"},
                      Habito{"checksum", 4800, "lf-status"}),
    [](const auto& info) {
      std::string nome = std::string(info.param.habito) + "_" + std::to_string(info.param.baud) + "_" + info.param.protocolo;
      for (char& c : nome)
        if (c == '-') c = '_';
      return nome;
    });

// An error-reply scale reads its input as its own requests: junk before a
// request is an error, a line cleared first is not.
TEST(HabitoDoEmulador, RespondeErroAoQueNaoEntende) {
  const auto configuracao = [](const char* nome) {
    protocolos::Configuracao c;
    c.protocolo = protocolos::protocoloPorNome(nome);
    return c;
  };
  const struct {
    const char* protocolo;
    std::string recebido;
    std::string acoes;
  } casos[] = {
      {"command", "\x05S\r\n", "E"},        // ENQ left by an earlier probe
      {"command", "\x05\r\nS\r\n", "EP"},  // cleared: an error to the junk, then the weight
      {"command", "\r\nS\r\n\r\nW\r\n", "PE"},
      {"command", "S\r", ""},               // its LF still to come
      {"enq5", "\x11\r\nS\x05", "EP"},      // XON, CR and LF are nothing
      {"w-request", "SWZ", "EPZ"},
      {"lf-status", "\r\n\x05\r\nW\r\n\nW\r", "EPP"},  // its request twice in the probe
  };
  for (const auto& c : casos) {
    std::string recebido = c.recebido;
    const auto acoes = emulador::pedidosEstritos(recebido, configuracao(c.protocolo));
    EXPECT_EQ(std::string(acoes.begin(), acoes.end()), c.acoes) << c.protocolo << " \"" << c.recebido << '"';
  }
  EXPECT_EQ(emulador::respostaDeErro(configuracao("command")), "ES\r\n");
  EXPECT_EQ(emulador::respostaDeErro(configuracao("enq")), "\x15");
  EXPECT_FALSE(emulador::habitosDe("echo,nonsense"));
  ASSERT_TRUE(emulador::habitosDe("echo,late"));
  EXPECT_TRUE(emulador::habitosDe("echo,late")->tem(emulador::Habito::Demora));
}

}  // namespace
