// Each protocol's reader alone, on bytes as a line brings them: a table of
// frames per protocol with the reading (state and text) each must give, and
// the same frames cut at every byte, with junk before and after.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "gravexlib/Mapeamento.h"
#include "gravexlib/protocolos/Protocolo.h"

namespace {

using protocolos::Estado;

// The two's complement of the byte sum, as enq-priced ends its frames.
std::string comSoma8(std::string q) {
  uint8_t soma = 0;
  for (char c : q) soma = static_cast<uint8_t>(soma + static_cast<uint8_t>(c));
  return q + static_cast<char>(static_cast<uint8_t>(-soma));
}

// The same in seven bits, as continuous ends its frames when it sends one.
std::string comSoma7(std::string q) {
  unsigned soma = 0;
  for (char c : q) soma += static_cast<uint8_t>(c);
  return q + static_cast<char>((0x80 - (soma & 0x7F)) & 0x7F);
}

std::string flip(std::string q, std::size_t i) {
  q[i] = static_cast<char>(q[i] ^ 0x01);
  return q;
}

struct Esperado {
  Estado estado;
  std::string texto;
  bool operator==(const Esperado&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Esperado& e) {
  return o << protocolos::nomeDoEstado(e.estado) << " \"" << e.texto << "\"";
}

struct Caso {
  const char* nome;
  std::string mapeamento;  // the protocol's words of a mapping line
  std::string bytes;
  std::vector<Esperado> leituras;
  std::size_t semQuadro = 0;
  std::size_t somaErrada = 0;
};

std::ostream& operator<<(std::ostream& o, const Caso& c) { return o << c.nome; }

protocolos::Configuracao configuracao(const std::string& palavras) {
  const auto mapa = gravexlib::interpretaMapeamento("X=/dev/x " + palavras + "\n", "t");
  EXPECT_TRUE(mapa.avisos.empty()) << mapa.avisos.front();
  return mapa.portas.at("X").protocolo;
}

struct Resultado {
  std::vector<Esperado> leituras;
  protocolos::Contagem contagem;
};

// Feeds `bytes` cut at `corte` (none: whole), then a quiet line, then `depois`.
Resultado le(const protocolos::Configuracao& c, const std::string& bytes, std::size_t corte = std::string::npos,
             const std::string& depois = "") {
  protocolos::Analisador a(*c.protocolo, c);
  Resultado r;
  const auto toma = [&] {
    for (const auto& l : a.tomaLeituras()) r.leituras.push_back({l.estado, protocolos::textoDoPeso(l)});
  };
  if (corte < bytes.size()) {
    a.recebe(std::string_view(bytes).substr(0, corte));
    toma();
    a.recebe(std::string_view(bytes).substr(corte));
  } else {
    a.recebe(bytes);
  }
  a.silencio();
  a.recebe(depois);
  a.silencio();
  toma();
  r.contagem = a.contagem();
  return r;
}

class Protocolos : public ::testing::TestWithParam<Caso> {};

TEST_P(Protocolos, LeituraEContagem) {
  const Caso& caso = GetParam();
  const auto c = configuracao(caso.mapeamento);
  const Resultado r = le(c, caso.bytes);
  EXPECT_EQ(r.leituras, caso.leituras);
  EXPECT_EQ(r.contagem.semQuadro, caso.semQuadro);
  EXPECT_EQ(r.contagem.somaErrada, caso.somaErrada);
}

TEST_P(Protocolos, CortadoEmQualquerByte) {
  const Caso& caso = GetParam();
  const auto c = configuracao(caso.mapeamento);
  for (std::size_t corte = 1; corte < caso.bytes.size(); ++corte)
    EXPECT_EQ(le(c, caso.bytes, corte).leituras, caso.leituras) << "cut at byte " << corte;
}

TEST_P(Protocolos, LixoAntesEDepoisNaoMudaAsLeituras) {
  const Caso& caso = GetParam();
  const auto c = configuracao(caso.mapeamento);
  // Junk that starts no frame of any protocol here, and ends a line first.
  const std::string antes = std::string("\xFF\x80zz\r\n", 6);
  const Resultado r = le(c, antes + caso.bytes, std::string::npos, "\r\n\x03");
  EXPECT_EQ(r.leituras, caso.leituras);
}

const std::string kSTX = "\x02", kETX = "\x03", kCR = "\r";
const std::string kComPrecoBom = comSoma8(kSTX + "0" "001250" "0" "000000" "000000" + kCR);
const std::string kContinuoBom = comSoma7(kSTX + "\x25\x30\x20" "001250" "000000" + kCR);

INSTANTIATE_TEST_SUITE_P(
    Casos, Protocolos,
    ::testing::Values(
        // enq: the text as sent, whatever it says.
        Caso{"enq", "", kSTX + "   1.250 kg" + kETX, {{Estado::Ok, "   1.250 kg"}}},
        Caso{"enqInstavelPeloTexto", "", kSTX + "US,GS,+0001.250kg" + kETX, {{Estado::Instavel, "US,GS,+0001.250kg"}}},
        Caso{"enqLongoDemais", "", kSTX + std::string(40, '9') + kETX, {}, 42},
        // enq5
        Caso{"enq5", "protocol=enq5", kSTX + "01250" + kETX, {{Estado::Ok, "1.250 kg"}}},
        Caso{"enq5ComCR", "protocol=enq5", kSTX + "01250" + kCR, {{Estado::Ok, "1.250 kg"}}},
        Caso{"enq5ComPonto", "protocol=enq5", kSTX + "12.50" + kETX, {{Estado::Ok, "12.50 kg"}}},
        Caso{"enq5Instavel", "protocol=enq5", kSTX + "IIIII" + kETX, {{Estado::Instavel, "instável"}}},
        Caso{"enq5InstavelComPeso", "protocol=enq5", kSTX + "I1250" + kETX, {{Estado::Instavel, "1.250 kg instável"}}},
        Caso{"enq5Negativo", "protocol=enq5", kSTX + "NNNNN" + kETX, {{Estado::Negativo, "peso negativo"}}},
        Caso{"enq5Sobrecarga", "protocol=enq5", kSTX + "SSSSS" + kETX, {{Estado::Sobrecarga, "sobrecarga"}}},
        Caso{"enq5SobrecargaNaoMostraNumero", "protocol=enq5", kSTX + "S9999" + kETX, {{Estado::Sobrecarga, "sobrecarga"}}},
        Caso{"enq5Letra", "protocol=enq5", kSTX + "1X250" + kETX, {}, 7},
        Caso{"enq5Longo", "protocol=enq5", kSTX + "0012500" + kETX, {}, 9},
        // enq-priced
        Caso{"comPreco", "protocol=enq-priced", kComPrecoBom, {{Estado::Ok, "1.250 kg"}}},
        Caso{"comPreco2Casas", "protocol=enq-priced", comSoma8(kSTX + "0" "001250" "8" "000000" "000000" + kCR),
             {{Estado::Ok, "12.50 kg"}}},
        Caso{"comPrecoMovimento", "protocol=enq-priced", comSoma8(kSTX + "1" "001250" "0" "000000" "000000" + kCR),
             {{Estado::Instavel, "1.250 kg instável"}}},
        Caso{"comPrecoForaDaFaixa", "protocol=enq-priced", comSoma8(kSTX + "8" "999999" "0" "000000" "000000" + kCR),
             {{Estado::Sobrecarga, "sobrecarga"}}},
        Caso{"comPrecoBitDesconhecido", "protocol=enq-priced", comSoma8(kSTX + "\x34" "001250" "0" "000000" "000000" + kCR),
             {{Estado::Ok, "1.250 kg"}}},
        Caso{"comPrecoSomaErrada", "protocol=enq-priced", flip(kComPrecoBom, 5), {}, 0, 1},
        // continuous
        Caso{"continuo", "protocol=continuous", kContinuoBom, {{Estado::Ok, "1.250 kg"}}},
        Caso{"continuoSemSoma", "protocol=continuous", kSTX + "\x25\x30\x20" "001250" "000000" + kCR,
             {{Estado::Ok, "1.250 kg"}}},
        Caso{"continuoSemSomaSeguidos", "protocol=continuous",
             kSTX + "\x25\x30\x20" "001250" "000000" + kCR + kSTX + "\x25\x30\x20" "002500" "000000" + kCR,
             {{Estado::Ok, "1.250 kg"}, {Estado::Ok, "2.500 kg"}}},
        Caso{"continuoNegativo", "protocol=continuous", comSoma7(kSTX + "\x25\x32\x20" "000500" "000000" + kCR),
             {{Estado::Negativo, "-0.500 kg"}}},
        Caso{"continuoSobrecarga", "protocol=continuous", comSoma7(kSTX + "\x25\x34\x20" "999999" "000000" + kCR),
             {{Estado::Sobrecarga, "sobrecarga"}}},
        Caso{"continuoMovimento", "protocol=continuous", comSoma7(kSTX + "\x25\x38\x20" "001250" "000000" + kCR),
             {{Estado::Instavel, "1.250 kg instável"}}},
        Caso{"continuoLibras", "protocol=continuous", comSoma7(kSTX + "\x23\x20\x20" "001250" "000000" + kCR),
             {{Estado::Ok, "125.0 lb"}}},
        Caso{"continuoSomaErrada", "protocol=continuous", flip(kContinuoBom, 6), {}, 0, 1},
        // w-request
        Caso{"pedidoW", "protocol=w-request", kSTX + "01.250KG" + kCR, {{Estado::Ok, "1.250 kg"}}},
        Caso{"pedidoWSemUnidade", "protocol=w-request unit=lb", kSTX + "3.5" + kCR, {{Estado::Ok, "3.5 lb"}}},
        Caso{"pedidoWMovimento", "protocol=w-request", kSTX + "?a" + kCR, {{Estado::Instavel, "instável"}}},
        Caso{"pedidoWAcima", "protocol=w-request", kSTX + "?b" + kCR, {{Estado::Sobrecarga, "sobrecarga"}}},
        Caso{"pedidoWAbaixoDeZero", "protocol=w-request", kSTX + "?d" + kCR, {{Estado::Negativo, "peso negativo"}}},
        Caso{"pedidoWSituacaoSemFalhaEResposta", "protocol=w-request", kSTX + "?p" + kCR, {{Estado::Ok, ""}}},
        Caso{"pedidoWLixo", "protocol=w-request", kSTX + "1.2x3" + kCR, {}, 7},
        // command
        Caso{"comando", "protocol=command", "S S      1.250 kg\r\n", {{Estado::Ok, "1.250 kg"}}},
        Caso{"comandoDinamico", "protocol=command", "S D      1.250 kg\r\n", {{Estado::Instavel, "1.250 kg instável"}}},
        Caso{"comandoSobrecarga", "protocol=command", "S +\r\n", {{Estado::Sobrecarga, "sobrecarga"}}},
        Caso{"comandoSubcarga", "protocol=command", "S -\r\n", {{Estado::Subcarga, "abaixo da faixa"}}},
        Caso{"comandoNegativo", "protocol=command", "S S     -0.020 kg\r\n", {{Estado::Negativo, "-0.020 kg"}}},
        Caso{"comandoErro", "protocol=command", "ES\r\n", {}, 4},
        Caso{"comandoSinalDesconhecido", "protocol=command", "S X      1.250 kg\r\n", {}, 19},
        Caso{"comandoLongoDemais", "protocol=command", "S S " + std::string(80, '1') + " kg\r\n", {}, 89},
        // line
        Caso{"linha", "protocol=line", "ST,GS,+0001.250kg\r\n", {{Estado::Ok, "1.250 kg"}}},
        Caso{"linhaSoCR", "protocol=line", "  12.5 lb\r", {{Estado::Ok, "12.5 lb"}}},
        Caso{"linhaInstavel", "protocol=line", "US,NT,+0001.250kg\r\n", {{Estado::Instavel, "1.250 kg instável"}}},
        Caso{"linhaSobrecarga", "protocol=line", "OL,GS,+9999.999kg\r\n", {{Estado::Sobrecarga, "sobrecarga"}}},
        Caso{"linhaCasas", "protocol=line decimals=2 unit=kg", "PESO 1250\r\n", {{Estado::Ok, "12.50 kg"}}},
        Caso{"linhaSemNumero", "protocol=line", "TICKET\r\n", {}, 7},
        // frame
        Caso{"quadro", "protocol=frame start=02 end=0D field=3-8 decimals=3 unit=kg", "\x02" "AB001250XY\r",
             {{Estado::Ok, "1.250 kg"}}},
        Caso{"quadroCampoNaoNumerico", "protocol=frame start=02 end=0D field=3-8", "\x02" "AB0012X0XY\r", {}, 12},
        Caso{"quadroCurto", "protocol=frame start=02 end=0D field=3-8", "\x02" "AB01\r", {}, 6},
        // lf-status: LF, five status characters, ten of weight, three of unit, CR.
        Caso{"lfSituacao", "protocol=lf-status", "\n 1G       1.250kg \r", {{Estado::Ok, "1.250 kg"}}},
        Caso{"lfSituacaoMovimento", "protocol=lf-status", "\n 1GM      1.250kg \r",
             {{Estado::Instavel, "1.250 kg instável"}}},
        Caso{"lfSituacaoLiquidoNoZero", "protocol=lf-status", "\nZ1N       0.000lb \r", {{Estado::Ok, "0.000 lb"}}},
        Caso{"lfSituacaoNegativo", "protocol=lf-status", "\n 1G      -0.020kg \r",
             {{Estado::Negativo, "-0.020 kg"}}},
        Caso{"lfSituacaoSobrecarga", "protocol=lf-status", "\nO1G     999.999kg \r", {{Estado::Sobrecarga, "sobrecarga"}}},
        Caso{"lfSituacaoSubcarga", "protocol=lf-status", "\nU1G      -5.000kg \r",
             {{Estado::Subcarga, "abaixo da faixa"}}},
        // A tare the scale could not do: dashes for the weight, an answer.
        Caso{"lfSituacaoTaraRecusada", "protocol=lf-status", "\nT1G  ----------kg \r", {{Estado::Ok, ""}}},
        Caso{"lfSituacaoLetraNoPeso", "protocol=lf-status", "\n 1G       1.2x0kg \r", {}, 20},
        Caso{"lfSituacaoDoisPontos", "protocol=lf-status", "\n 1G      1.2.50kg \r", {}, 20}),
    [](const auto& info) { return std::string(info.param.nome); });

// A frame that starts and never ends is told apart from junk.
TEST(Analisador, QuadroComecadoENuncaTerminado) {
  protocolos::Analisador a(*protocolos::protocoloPorNome("enq5"), configuracao("protocol=enq5"));
  a.recebe("\x02" "012");
  EXPECT_TRUE(a.quadroComecado());
  EXPECT_EQ(a.contagem().semQuadro, 0u);
  a.recebe("\x07");
  EXPECT_FALSE(a.quadroComecado());
  EXPECT_EQ(a.contagem().semQuadro, 5u);
}

// A flood with no frame stays bounded and is counted, whatever its length.
TEST(Analisador, EnxurradaSemQuadroEContadaEMemoriaLimitada) {
  for (const protocolos::Protocolo* p : protocolos::protocolos()) {
    auto c = configuracao(p->nome == std::string_view("frame") ? "protocol=frame end=0D" : "protocol=" + std::string(p->nome));
    protocolos::Analisador a(*p, c);
    const std::string digitos(100000, '7');
    a.recebe(digitos);
    EXPECT_TRUE(a.tomaLeituras().empty()) << p->nome;
    EXPECT_GE(a.contagem().semQuadro, 100000u - 4096) << p->nome;
  }
}

TEST(Analisador, ConfirmaExigeDoisQuadrosIguais) {
  const auto c = configuracao("protocol=command confirm=2");
  protocolos::Analisador a(*protocolos::protocoloPorNome("command"), c);
  a.recebe("S S      1.250 kg\r\n");
  EXPECT_TRUE(a.tomaLeituras().empty());
  a.recebe("S S      1.251 kg\r\n");
  EXPECT_TRUE(a.tomaLeituras().empty());
  a.recebe("S S      1.251 kg\r\n");
  EXPECT_EQ(a.tomaLeituras().size(), 1u);
}

// Frames from the noise runs of bench/protocolos that the line changed and
// whose own check still passed: the weight they say is not the one sent.
// Where the framing cannot see the change (a plain sum, parity), a valid
// weight needs its twin; the sent frame twice still reads at once.
TEST(Analisador, PesoValidoMudadoQueAVerificacaoNaoVeEsperaSeuGemeo) {
  struct Caso {
    const char* nome;
    std::string mapeamento;
    bool paridade;     // the line is 7E1
    std::string enviado, mudado;
  };
  const std::string precoEnviado = "\x02" "0" "040068" "0" "000000" "000000" "\r";
  const std::string continuoEnviado = "\x02" "\x25\x30\x20" "049753" "000000" "\r";
  const Caso casos[] = {
      // +8 in a weight digit, -8 in a price digit: the byte sum is the same.
      {"enq-priced: two flips that cancel", "protocol=enq-priced", false, comSoma8(precoEnviado),
       comSoma8(precoEnviado).replace(7, 1, "0").replace(11, 1, "8")},
      // -2 in a weight digit, +2 in status C.
      {"continuous: two flips that cancel", "protocol=continuous", false, comSoma7(continuoEnviado),
       comSoma7(continuoEnviado).replace(3, 1, "\x22").replace(7, 1, "5")},
      // Two flips in one character keep its parity: '4' became '1'.
      {"command on 7E1: a digit for another", "protocol=command", true, "S S     34.337 kg\r\n",
       "S S     31.337 kg\r\n"},
      // The decimal point became a digit.
      {"line on 7E1: the point for a digit", "protocol=line", true, "ST,GS,+0005.325kg\r\n", "ST,GS,+00056325kg\r\n"},
      {"enq5 on 7E1: a digit for another", "protocol=enq5", true, "\x02" "42242" "\x03", "\x02" "42241" "\x03"},
      {"frame on 7E1: a digit for another", "protocol=frame start=02 end=0D field=1-8 decimals=3 unit=kg", true,
       "\x02   20218\r", "\x02   20228\r"},
  };
  for (const auto& caso : casos) {
    const auto c = configuracao(caso.mapeamento);
    const auto& p = *c.protocolo;
    ASSERT_TRUE(protocolos::confirmaPesoValido(p, caso.paridade)) << caso.nome;
    // The fault: read on its own, the changed frame is a valid wrong weight.
    protocolos::Analisador sozinho(p, c);
    sozinho.recebe(caso.mudado);
    sozinho.silencio();
    const auto errada = sozinho.tomaLeituras();
    ASSERT_EQ(errada.size(), 1u) << caso.nome;
    EXPECT_EQ(errada[0].estado, Estado::Ok) << caso.nome;

    protocolos::Analisador a(p, c, 0, true);
    for (const std::string& q : {caso.mudado, caso.enviado}) {
      a.recebe(q);
      a.silencio();
      EXPECT_TRUE(a.tomaLeituras().empty()) << caso.nome << ": a frame without its twin";
    }
    a.recebe(caso.enviado);
    a.silencio();
    const auto certa = a.tomaLeituras();
    ASSERT_EQ(certa.size(), 1u) << caso.nome;
    EXPECT_EQ(certa[0].estado, Estado::Ok) << caso.nome;
    EXPECT_NE(certa[0].peso, errada[0].peso) << caso.nome;
    EXPECT_EQ(caso.enviado.rfind(certa[0].bruto, 0), 0u) << caso.nome;
  }
  // Without parity a protocol with no checksum reads each frame at once.
  EXPECT_FALSE(protocolos::confirmaPesoValido(*protocolos::protocoloPorNome("command"), false));
}

// Only a weight shown as valid waits: a moving or overloaded scale is told
// at once, and a valid frame after another state waits for its twin.
TEST(Analisador, SoPesoValidoEsperaSeuGemeo) {
  const auto c = configuracao("protocol=command");
  protocolos::Analisador a(*protocolos::protocoloPorNome("command"), c, 0, true);
  a.recebe("S D      1.250 kg\r\nS +\r\n");
  const auto agora = a.tomaLeituras();
  ASSERT_EQ(agora.size(), 2u);
  EXPECT_EQ(agora[0].estado, Estado::Instavel);
  EXPECT_EQ(agora[1].estado, Estado::Sobrecarga);
  a.recebe("S S     -1.250 kg\r\n");
  EXPECT_TRUE(a.tomaLeituras().empty()) << "a negative weight is valid: it waits too";
  a.recebe("S S     -1.250 kg\r\n");
  EXPECT_EQ(a.tomaLeituras().size(), 1u);
}

// A command line whose CR the line changed (its LF alone ends it), or
// whose unit is no longer letters, is no frame (each gave a wrong weight).
// A CR whose LF is late still ends one.
TEST(Analisador, ComandoExigeCrEUnidadeDeLetras) {
  const auto c = configuracao("protocol=command");
  {
    protocolos::Analisador a(*protocolos::protocoloPorNome("command"), c);
    a.recebe("S S      4.750 kg\r");
    a.silencio();
    a.recebe("\n");
    EXPECT_EQ(a.tomaLeituras().size(), 1u);
  }
  for (const std::string mudado : {"S S      4.750 kgL\n", "S S     43.676 k%\r\n"}) {
    protocolos::Analisador a(*protocolos::protocoloPorNome("command"), c);
    a.recebe(mudado);
    a.silencio();
    EXPECT_TRUE(a.tomaLeituras().empty()) << mudado;
    EXPECT_GT(a.contagem().semQuadro, 0u) << mudado;
  }
}

TEST(Analisador, RespostasDeTaraEZero) {
  protocolos::Analisador a(*protocolos::protocoloPorNome("command"), configuracao("protocol=command"));
  a.recebe("T S      0.100 kg\r\nZ A\r\nZ I\r\n");
  const auto l = a.tomaLeituras();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].resposta->comando, 'T');
  EXPECT_TRUE(l[0].resposta->aceita);
  EXPECT_TRUE(l[1].resposta->aceita);
  EXPECT_FALSE(l[2].resposta->aceita);
}

struct LinhaDeProtocolo {
  const char* linha;
  const char* aviso;  // "" : accepted, and written back the same
};
void PrintTo(const LinhaDeProtocolo& l, std::ostream* os) { *os << '"' << l.linha << '"'; }

class MapeamentoDeProtocolo : public ::testing::TestWithParam<LinhaDeProtocolo> {};

TEST_P(MapeamentoDeProtocolo, OpcoesAceitasOuRecusadas) {
  const auto mapa = gravexlib::interpretaMapeamento(std::string("COM1=/dev/x ") + GetParam().linha + "\n", "m");
  if (*GetParam().aviso) {
    ASSERT_EQ(mapa.avisos.size(), 1u);
    EXPECT_EQ(mapa.avisos[0], std::string("m:1: COM1: ") + GetParam().aviso);
  } else {
    ASSERT_TRUE(mapa.avisos.empty()) << mapa.avisos.front();
    EXPECT_EQ(protocolos::textoDaConfiguracao(mapa.portas.at("COM1").protocolo), GetParam().linha);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Linhas, MapeamentoDeProtocolo,
    ::testing::Values(
        LinhaDeProtocolo{"", ""},
        LinhaDeProtocolo{"protocol=command", ""},
        LinhaDeProtocolo{"protocol=frame request=05 start=02 end=0D0A field=2-7 decimals=3 unit=kg", ""},
        LinhaDeProtocolo{"protocol=line confirm=2", ""},
        LinhaDeProtocolo{"protocol=scale", "unknown protocol 'scale' (one of enq, enq5, enq-priced, continuous, "
                                            "w-request, command, line, frame, lf-status)"},
        LinhaDeProtocolo{"protocol=command field=1-2", "protocol command takes no field="},
        LinhaDeProtocolo{"protocol=frame", "protocol frame needs end=HEX"},
        LinhaDeProtocolo{"protocol=frame end=0", "bad end=0 (1 to 16 bytes in hexadecimal, such as 0D0A)"},
        LinhaDeProtocolo{"protocol=line protocol=enq", "protocol= given twice"},
        LinhaDeProtocolo{"unit=kg", "protocol enq takes no unit="}));

}  // namespace

namespace {

// What each protocol's writer sends, its reader reads back: every protocol
// of the registry in every state its unit says it can tell, with what its
// frames tell besides. A row per protocol: the words of a mapping line.
TEST(Escritores, CadaProtocoloLeOQueEscreveEmCadaEstado) {
  const std::vector<std::string> linhas{
      "",  // enq
      "protocol=enq5",
      "protocol=enq-priced",
      "protocol=continuous",
      "protocol=w-request",
      "protocol=command",
      "protocol=line",
      "protocol=frame start=02 end=0D field=2-9 decimals=3 unit=kg",
      "protocol=lf-status",
  };
  std::vector<const protocolos::Protocolo*> vistos;
  for (const auto& linha : linhas) {
    const auto c = configuracao(linha);
    const protocolos::Protocolo& unidade = *c.protocolo;
    vistos.push_back(&unidade);
    ASSERT_FALSE(unidade.estados.empty()) << unidade.nome;
    for (Estado e : unidade.estados) {
      SCOPED_TRACE(std::string(unidade.nome) + " " + std::string(protocolos::nomeDoEstado(e)));
      protocolos::PesoEnviado p;
      p.estado = e;
      p.texto = "1.250 kg";  // enq sends the text as it is
      protocolos::Analisador a(unidade, c);
      a.recebe(protocolos::quadroDe(c, p));
      a.silencio();
      const auto l = a.tomaLeituras();
      ASSERT_EQ(l.size(), 1u);
      EXPECT_EQ(l[0].estado, e);
      if (e == Estado::Ok) {
        EXPECT_EQ(protocolos::textoDoPeso(l[0]), "1.250 kg");
      }
      if (unidade.dizEstabilidade && e != Estado::Sobrecarga && e != Estado::Subcarga) {
        EXPECT_EQ(l[0].estavel, e != Estado::Instavel);
      }
      if (unidade.dizLiquido) {
        EXPECT_TRUE(l[0].liquido.has_value());
      }
      if (unidade.dizTara) {
        EXPECT_TRUE(l[0].tara.has_value());
      }
    }
  }
  for (const protocolos::Protocolo* p : protocolos::protocolos())
    EXPECT_NE(std::find(vistos.begin(), vistos.end(), p), vistos.end()) << p->nome << " has no row here";
}

// A tare or zero command the unit names is one its writer answers, and the
// reader takes that answer as the command's (or as a weight, which a port
// also takes as done).
TEST(Escritores, ComandosDaUnidadeTemResposta) {
  for (const protocolos::Protocolo* p : protocolos::protocolos()) {
    protocolos::Configuracao c;
    c.protocolo = p;
    for (const char comando : {'T', 'Z'}) {
      const std::string_view pedido = comando == 'T' ? p->tara : p->zero;
      const std::string resposta = protocolos::respostaDe(c, comando);
      SCOPED_TRACE(std::string(p->nome) + " " + comando);
      if (pedido.empty()) {
        EXPECT_EQ(resposta, "");
        continue;
      }
      protocolos::Analisador a(*p, c);
      a.recebe(resposta);
      a.silencio();
      const auto l = a.tomaLeituras();
      ASSERT_EQ(l.size(), 1u);
      if (l[0].resposta) {
        EXPECT_EQ(l[0].resposta->comando, comando);
        EXPECT_TRUE(l[0].resposta->aceita);
      }
    }
  }
}

// The weight text stays short and number first: a negative weight is its
// signed number; the state's words come where no sign or no number says it.
TEST(TextoDoPeso, NegativoPeloSinal) {
  struct Caso {
    const char* nome;
    Estado estado;
    std::optional<protocolos::Decimal> peso;
    std::string unidade;
    std::string esperado;
  };
  const std::vector<Caso> casos = {
      {"six digits", Estado::Negativo, protocolos::Decimal{-123450, 3}, "kg", "-123.450 kg"},
      {"no unit", Estado::Negativo, protocolos::Decimal{-5, 1}, "", "-0.5"},
      {"no number", Estado::Negativo, std::nullopt, "kg", "peso negativo"},
      {"zero shows no sign", Estado::Negativo, protocolos::Decimal{0, 3}, "kg", "0.000 kg peso negativo"},
      {"unstable keeps its word", Estado::Instavel, protocolos::Decimal{-1250, 3}, "kg", "-1.250 kg instável"},
      {"overload shows no number", Estado::Sobrecarga, protocolos::Decimal{-1, 0}, "kg", "sobrecarga"},
  };
  for (const Caso& c : casos) {
    protocolos::Leitura l;
    l.estado = c.estado;
    l.peso = c.peso;
    l.unidade = c.unidade;
    EXPECT_EQ(protocolos::textoDoPeso(l), c.esperado) << c.nome;
  }
}

}  // namespace
