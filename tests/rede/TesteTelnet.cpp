// The telnet layer of RFC 2217 and the network addresses, as pure functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gravexlib/CanalRede.h"
#include "gravexlib/Telnet.h"

namespace {

using namespace gravexlib;
using namespace gravexlib::telnet;

// Builds a byte string from ints, each cut to a char, so the tests can write 0xFF and other high
// bytes without string-literal escapes.
std::string b(std::initializer_list<int> bytes) {
  std::string s;
  for (int x : bytes) s += static_cast<char>(x);
  return s;
}

// escapa doubles each 0xFF on its own and leaves every other byte alone, so two 0xFF in a row
// become four, and a string without 0xFF comes back unchanged.
TEST(Telnet, DadosComIacVaoDobrados) {
  EXPECT_EQ(escapa("abc"), "abc");
  EXPECT_EQ(escapa(b({0xFF})), b({0xFF, 0xFF}));
  EXPECT_EQ(escapa(b({1, 0xFF, 0xFF, 2})), b({1, 0xFF, 0xFF, 0xFF, 0xFF, 2}));
}

// The five subnegotiations come in a fixed order (baud, data bits, parity, stop bits, flow
// control), each one wrapped in the same 255 250 44 … 255 240 frame. The baud goes as four bytes,
// most significant first: 9600 is 0x00002580.
TEST(Telnet, AjustesDaLinhaNaOrdemDaRfc) {
  EXPECT_EQ(comandosDaLinha({9600, 8, 'N', 1}),
            b({255, 250, 44, 1, 0, 0, 0x25, 0x80, 255, 240,  // baud, network order
               255, 250, 44, 2, 8, 255, 240,                 // data bits
               255, 250, 44, 3, 1, 255, 240,                 // parity none
               255, 250, 44, 4, 1, 255, 240,                 // one stop bit
               255, 250, 44, 5, 1, 255, 240}));              // no flow control
  // Worked example: 115200 is 0x0001C200, so the first ten bytes carry 0 1 0xC2 0x00. The other
  // settings are found by position-free search, which shows 7 data bits, parity E as 3, O as 2 (N
  // was 1 above) and 2 stop bits.
  const std::string seteE2 = comandosDaLinha({115200, 7, 'E', 2});
  EXPECT_EQ(seteE2.substr(0, 10), b({255, 250, 44, 1, 0, 1, 0xC2, 0x00, 255, 240}));
  EXPECT_NE(seteE2.find(b({44, 2, 7})), std::string::npos);
  EXPECT_NE(seteE2.find(b({44, 3, 3})), std::string::npos);
  EXPECT_NE(seteE2.find(b({44, 4, 2})), std::string::npos);
  EXPECT_NE(comandosDaLinha({2400, 8, 'O', 1}).find(b({44, 3, 2})), std::string::npos);
  // A 0xFF inside a value is doubled too.
  EXPECT_EQ(comandoPortaCom(1, b({0, 0, 0, 0xFF})), b({255, 250, 44, 1, 0, 0, 0, 255, 255, 255, 240}));
}

// What the server may send, and what the reader must make of it.
const std::string kFluxo = b({'a', 255, 255, 'b',           // a data 0xFF
                               255, 253, 44,                // DO COM-PORT
                               255, 251, 1,                 // WILL ECHO
                               'c', 255, 241, 'd',          // NOP inside data
                               255, 250, 44, 101, 0, 0, 255, 255, 0, 255, 240,  // baud answer with a 0xFF
                               255, 250, 44, 106, 0, 255, 240,                  // line state
                               'e'});

// The expected result of kFluxo however it is split. Data keeps one 0xFF for each doubled pair,
// the NOP leaves no command and no byte, and exactly four commands come out. Subnegotiation dados
// hold the bytes after the option, with doubled 0xFF collapsed and without the closing pair.
void confereFluxo(const std::string& dados, const std::vector<Comando>& comandos) {
  EXPECT_EQ(dados, b({'a', 0xFF, 'b', 'c', 'd', 'e'}));
  ASSERT_EQ(comandos.size(), 4u);
  EXPECT_EQ(comandos[0].verbo, kDO);
  EXPECT_EQ(comandos[0].opcao, 44);
  EXPECT_EQ(comandos[1].verbo, kWILL);
  EXPECT_EQ(comandos[1].opcao, 1);
  EXPECT_EQ(comandos[2].verbo, kSB);
  EXPECT_EQ(comandos[2].opcao, 44);
  EXPECT_EQ(comandos[2].dados, b({101, 0, 0, 0xFF, 0}));
  EXPECT_EQ(comandos[3].dados, b({106, 0}));
}

// Every split from 0 (all in the second call) to the full size (all in the first) goes through.
// The reader must therefore carry a half-received sequence across recebe calls, and both calls
// append to the same dados and comandos.
TEST(Telnet, LeitorSeparaDadosDeComandosEmQualquerCorte) {
  for (std::size_t corte = 0; corte <= kFluxo.size(); ++corte) {
    SCOPED_TRACE("cut at " + std::to_string(corte));
    LeitorTelnet leitor;
    std::string dados;
    std::vector<Comando> comandos;
    leitor.recebe(std::string_view(kFluxo).substr(0, corte), dados, comandos);
    leitor.recebe(std::string_view(kFluxo).substr(corte), dados, comandos);
    confereFluxo(dados, comandos);
  }
  // And a byte at a time.
  LeitorTelnet leitor;
  std::string dados;
  std::vector<Comando> comandos;
  // One byte per call, the hardest split: state must survive after every byte.
  for (char c : kFluxo) leitor.recebe(std::string_view(&c, 1), dados, comandos);
  confereFluxo(dados, comandos);
}

// A 100000-byte subnegotiation yields no command at all, and the data after its end still arrives
// as plain data.
TEST(Telnet, SubnegociacaoSemFimNaoCresceSemLimite) {
  LeitorTelnet leitor;
  std::string dados;
  std::vector<Comando> comandos;
  leitor.recebe(b({255, 250, 44, 101}) + std::string(100000, 'x') + b({255, 240}) + "ok", dados, comandos);
  EXPECT_TRUE(comandos.empty());
  EXPECT_EQ(dados, "ok");
}

// responde answers only when a request would change the state it holds. A repeat gets "", so two
// ends never bounce acknowledgements back and forth.
TEST(Telnet, NegociadorNuncaEntraEmLaco) {
  Negociador n;
  EXPECT_EQ(n.abertura(), b({255, 251, 0, 255, 251, 3, 255, 251, 44, 255, 253, 0, 255, 253, 3}));
  struct Caso {
    int verbo, opcao;
    std::string resposta;
  };
  // The cases run in order on one Negociador, and each repeat relies on the state left by the line
  // before it.
  const std::vector<Caso> casos = {
      {kDO, 44, ""},                       // the answer to our WILL: nothing more
      {kWILL, 0, ""},                      // likewise
      {kDO, 24, b({255, kWONT, 24})},      // terminal type: refused
      {kDO, 24, ""},                       // ...once
      {kWILL, 1, b({255, kDONT, 1})},      // echo: refused
      {kWILL, 1, ""},                      // ...once
      {kDONT, 0, b({255, kWONT, 0})},      // binary off on our side
      {kDONT, 0, ""},                      // already off
      {kDO, 0, b({255, kWILL, 0})},        // and on again when asked
      {kWONT, 3, b({255, kDONT, 3})},      // they will not suppress go-ahead
      {kWONT, 3, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::to_string(c.verbo) + " " + std::to_string(c.opcao));
    EXPECT_EQ(n.responde({static_cast<uint8_t>(c.verbo), static_cast<uint8_t>(c.opcao), {}}), c.resposta);
  }
  // Nothing above touches option 44 negatively; only DONT 44 sets the refusal, answered with WONT
  // 44.
  EXPECT_FALSE(n.portaComRecusada());
  EXPECT_EQ(n.responde({kDONT, 44, {}}), b({255, kWONT, 44}));
  EXPECT_TRUE(n.portaComRecusada());
}

TEST(Rede, Enderecos) {
  struct Caso {
    const char* texto;
    bool valido;
    bool rfc2217 = false;
    const char* host = "";
    int porta = 0;
  };
  for (const Caso& c : std::initializer_list<Caso>{
           {"tcp://10.0.0.5:4001", true, false, "10.0.0.5", 4001},
           {"rfc2217://balanca-3.planta:2217", true, true, "balanca-3.planta", 2217},
           {"tcp://[::1]:7000", true, false, "::1", 7000},
           {"tcp://[fe80::1]:1", true, false, "fe80::1", 1},
           {"tcp://host:65535", true, false, "host", 65535},
           {"tcp://host", false},
           {"tcp://host:", false},
           {"tcp://:4001", false},
           {"tcp://host:0", false},
           {"tcp://host:65536", false},
           {"tcp://host:40x1", false},
           {"tcp://host:4001/x", false},
           {"tcp://::1:7000", false},
           {"tcp://[::1]7000", false},
           {"tcp://[]:7000", false},
           {"tcp://ho st:1", false},
           {"udp://host:1", false},
           {"TCP://host:1", false},
       }) {
    SCOPED_TRACE(c.texto);
    std::string erro;
    const auto e = enderecoDeRede(c.texto, erro);
    // ASSERT, so a wrong verdict stops before e is dereferenced; erro is shown for context.
    ASSERT_EQ(e.has_value(), c.valido) << erro;
    if (!e) {
      // Every rejection must come with a reason.
      EXPECT_FALSE(erro.empty());
      continue;
    }
    EXPECT_EQ(e->rfc2217, c.rfc2217);
    EXPECT_EQ(e->host, c.host);
    EXPECT_EQ(e->porta, c.porta);
    // texto() gives back the input exactly, brackets of IPv6 hosts included.
    EXPECT_EQ(e->texto(), c.texto);
  }
}

}  // namespace
