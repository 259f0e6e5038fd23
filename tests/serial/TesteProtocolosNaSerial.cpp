// Every protocol end to end: gravex-scale-emulator speaking it on a real
// pseudo-terminal, libGravex.so reading it by the mapping's protocol= as a
// program does, the weight text and the typed reading in each state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gravexlib/protocolos/Protocolo.h"
#include "tests/support/BibliotecaGravex.h"
#include "tests/support/Emulador.h"
#include "tests/support/PastaTemporaria.h"

namespace {

using tests::Emulador;

struct CasoProtocolo {
  const char* nome;
  std::string protocolo;  // the words after protocol=, for both ends
};

std::ostream& operator<<(std::ostream& o, const CasoProtocolo& c) { return o << c.nome; }

class ProtocoloNaSerial : public ::testing::TestWithParam<CasoProtocolo> {
 protected:
  void mapeia(const Emulador& emulador, const std::string& protocolo) {
    pasta.mapeia("COM1=" + emulador.caminho() + " 9600 8N1 timeout=1500 protocol=" + protocolo + "\n");
  }
  tests::PastaTemporaria pasta;
  tests::Gravex gravex{GRAVEX_LIB};
};

// Frames in turn: ok, unstable, overload (a protocol that cannot say
// unstable sends the frame it has). A protocol whose checksum is a plain sum
// takes a valid weight only from two equal frames in a row: it is asked
// twice, so its scale says ok twice.
TEST_P(ProtocoloNaSerial, PesoEEstadosComoAMapeamentoDiz) {
  const std::string protocolo = GetParam().protocolo;
  const auto* p = protocolos::protocoloPorNome(protocolo.substr(0, protocolo.find(' ')));
  ASSERT_TRUE(p);
  const bool gemeo = protocolos::confirmaPesoValido(*p, false);
  Emulador emulador({"--protocol", protocolo, "--weight", "1.250 kg", "--state",
                     gemeo ? "ok,ok,unstable,overload" : "ok,unstable,overload"});
  mapeia(emulador, protocolo);
  gravex.modo(0);
  ASSERT_GT(gravex.abre("COM1"), 0) << gravex.motivo();
  EXPECT_EQ(gravex.le(), "1.250 kg") << gravex.motivo();
  GravexLeituraTipada l{};
  ASSERT_EQ(gravex.leitura(l), 1);
  EXPECT_EQ(l.estado, GRAVEX_ESTADO_OK);
  EXPECT_EQ(l.valor, 1250);
  EXPECT_EQ(l.casas, 3);
  EXPECT_STREQ(l.unidade, "kg");
  EXPECT_GT(l.tamanhoBruto, 0);
  const std::string segundo = gravex.le();
  ASSERT_EQ(gravex.leitura(l), 1);
  if (l.estado != GRAVEX_ESTADO_OK) {
    EXPECT_EQ(l.estado, GRAVEX_ESTADO_INSTAVEL);
    // With the weight where the frame carries one while moving.
    EXPECT_TRUE(segundo == "1.250 kg instável" || segundo == "instável") << segundo;
    EXPECT_EQ(l.estavel, 0);
  }
  EXPECT_EQ(gravex.le(), "sobrecarga") << gravex.motivo();
  ASSERT_EQ(gravex.leitura(l), 1);
  EXPECT_EQ(l.estado, GRAVEX_ESTADO_SOBRECARGA);
  gravex.fecha();
}

INSTANTIATE_TEST_SUITE_P(
    Protocolos, ProtocoloNaSerial,
    ::testing::Values(CasoProtocolo{"enq5", "enq5"}, CasoProtocolo{"enqComPreco", "enq-priced"},
                      CasoProtocolo{"continuo", "continuous request=05"},
                      CasoProtocolo{"pedidoW", "w-request"}, CasoProtocolo{"comando", "command"},
                      CasoProtocolo{"linha", "line request=570D"}, CasoProtocolo{"lfSituacao", "lf-status"}),
    [](const auto& info) { return std::string(info.param.nome); });

class NaSerial : public ::testing::Test {
 protected:
  tests::PastaTemporaria pasta;
  tests::Gravex gravex{GRAVEX_LIB};
};

// What came instead of a frame is told apart from silence.
TEST_F(NaSerial, SemQuadroEQuadroInacabadoDizemOQueVeio) {
  {
    Emulador emulador({"--protocol", "command", "--mode", "1", "--every", "20"});
    pasta.mapeia("COM1=" + emulador.caminho() + " timeout=300 protocol=enq5\n");
    gravex.modo(1);
    ASSERT_GT(gravex.abre("COM1"), 0) << gravex.motivo();
    EXPECT_EQ(gravex.le(), "");
    EXPECT_NE(gravex.motivo().find(" bytes, no frame: check baud rate and protocol, or run gravex detect"),
              std::string::npos)
        << gravex.motivo();
    GravexLeituraTipada l{};
    ASSERT_EQ(gravex.leitura(l), 1);
    EXPECT_EQ(l.estado, GRAVEX_ESTADO_ILEGIVEL);
    gravex.fecha();
  }
  {
    // STX, then text that the CR ends where ETX is awaited.
    Emulador emulador({"--protocol", "frame request=05 start=02 end=0D field=1-8", "--weight", "1.250"});
    pasta.mapeia("COM1=" + emulador.caminho() + " timeout=300 protocol=frame request=05 start=02 end=03 field=1-8\n");
    gravex.modo(0);
    ASSERT_GT(gravex.abre("COM1"), 0) << gravex.motivo();
    EXPECT_EQ(gravex.le(), "");
    EXPECT_NE(gravex.motivo().find("started and never ended"), std::string::npos) << gravex.motivo();
    gravex.fecha();
  }
}

// Through the noise of --noise: what came is told as it was. A line
// protocol's junk is bytes that made no frame, not a frame under way; valid
// weights that never agree are told as such.
TEST_F(NaSerial, MotivosSobRuido) {
  struct Caso {
    const char* nome;
    std::vector<std::string> emulador;
    std::string protocolo;
    int modo;
    std::string motivo;
    int32_t estado;
  };
  const Caso casos[] = {
      {"junk on a line protocol", {"--protocol", "command", "--mode", "1", "--every", "20", "--noise", "0.3"},
       "command", 1, " bytes, no frame: check baud rate and protocol", GRAVEX_ESTADO_ILEGIVEL},
      {"valid weights that differ", {"--protocol", "continuous request=05", "--state", "ok,negative"},
       "continuous request=05", 0, "no two frames in a row from COM1 agreed within 300 ms", GRAVEX_ESTADO_ILEGIVEL},
      {"silence", {"--protocol", "enq-priced", "--behaviour", "silent"}, "enq-priced", 0,
       "no answer from COM1 within 300 ms", GRAVEX_ESTADO_SEM_RESPOSTA},
  };
  for (const auto& caso : casos) {
    Emulador emulador(caso.emulador);
    pasta.mapeia("COM1=" + emulador.caminho() + " timeout=300 protocol=" + caso.protocolo + "\n");
    gravex.modo(caso.modo);
    ASSERT_GT(gravex.abre("COM1"), 0) << gravex.motivo();
    EXPECT_EQ(gravex.le(), "") << caso.nome;
    EXPECT_NE(gravex.motivo().find(caso.motivo), std::string::npos) << caso.nome << ": " << gravex.motivo();
    GravexLeituraTipada l{};
    ASSERT_EQ(gravex.leitura(l), 1) << caso.nome;
    EXPECT_EQ(l.estado, caso.estado) << caso.nome;
    gravex.fecha();
  }
}

TEST_F(NaSerial, TaraEZeroOndeOProtocoloTem) {
  Emulador emulador({"--protocol", "command"});
  pasta.mapeia("COM1=" + emulador.caminho() + " timeout=1000 protocol=command\nCOM2=" + emulador.caminho() +
               " timeout=300 protocol=enq5\n");
  ASSERT_GT(gravex.abre("COM1"), 0) << gravex.motivo();
  EXPECT_EQ(gravex.tara(), 1) << gravex.motivo();
  EXPECT_EQ(gravex.zero(), 1) << gravex.motivo();
  EXPECT_EQ(gravex.le(), "0.000 kg") << "a reading after the commands: the scale's weight taken off";
  gravex.fecha();
  ASSERT_GT(gravex.abre("COM2"), 0) << gravex.motivo();
  EXPECT_EQ(gravex.tara(), 0);
  EXPECT_EQ(gravex.motivo(), "protocol enq5 has no tare command");
  gravex.fecha();
}

}  // namespace
