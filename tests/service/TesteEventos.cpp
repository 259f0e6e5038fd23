// The client side of gravex-service's live readings, without a network: the
// event-stream reader over a table of byte streams, each fed whole, cut in two
// at every position and byte by byte (a CR at the end of one piece and its LF
// in the next included); a reading's JSON; the stream's URL from the
// service's URL.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include <string>
#include <vector>

#include "platform/Erros.h"
#include "scale/GravexExtensoes.h"
#include "service/FluxoDeEventos.h"
#include "service/LeitorEventos.h"
#include "service/Leitura.h"
#include "platform/Texto.h"

namespace {

using service::EventoSse;
using service::LeitorEventos;

// What a stream gave, in a form a failure message shows in full.
struct Lido {
  std::vector<std::string> eventos;  // "tipo|dados", or "<grande>"
  long retry = -1;
  bool operator==(const Lido&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Lido& l) {
  o << "retry " << l.retry << ":";
  for (const auto& e : l.eventos) o << " [" << e << "]";
  return o;
}

Lido le(const std::vector<std::string_view>& pedacos, size_t maximo = LeitorEventos::kTamanhoMaximo) {
  LeitorEventos leitor(maximo);
  Lido lido;
  for (auto pedaco : pedacos)
    for (const EventoSse& e : leitor.alimenta(pedaco))
      lido.eventos.push_back(e.grandeDemais ? "<grande>" : e.tipo + "|" + e.dados);
  if (leitor.retry()) lido.retry = leitor.retry()->count();
  return lido;
}

// The stream whole, in two pieces at every cut, and one byte at a time must
// all read alike.
void confere(std::string_view fluxo, const Lido& esperado, size_t maximo = LeitorEventos::kTamanhoMaximo) {
  EXPECT_EQ(le({fluxo}, maximo), esperado) << "whole";
  for (size_t corte = 0; corte <= fluxo.size(); ++corte)
    EXPECT_EQ(le({fluxo.substr(0, corte), fluxo.substr(corte)}, maximo), esperado) << "cut at " << corte;
  std::vector<std::string_view> bytes;
  for (size_t i = 0; i < fluxo.size(); ++i) bytes.push_back(fluxo.substr(i, 1));
  EXPECT_EQ(le(bytes, maximo), esperado) << "byte by byte";
}

TEST(LeitorEventos, FluxosComOsFinsDeLinhaDosTresTipos) {
  struct Caso {
    const char* nome;
    std::string_view fluxo;
    Lido esperado;
  } casos[] = {
      {"what gravex-service sends", "retry: 2000\n\ndata: {\"peso\":\"1,5 kg\",\"n\":1}\n\n",
       {{"|{\"peso\":\"1,5 kg\",\"n\":1}"}, 2000}},
      {"LF", "data: a\ndata: b\n\ndata: c\n\n", {{"|a\nb", "|c"}}},
      {"CRLF", "data: a\r\ndata: b\r\n\r\ndata: c\r\n\r\n", {{"|a\nb", "|c"}}},
      {"CR", "data: a\rdata: b\r\rdata: c\r\r", {{"|a\nb", "|c"}}},
      {"mixed, CR LF apart", "data: a\r\n\rdata: b\n\r\n", {{"|a", "|b"}}},
      // A CR then an LF is one line end, never a blank line between two.
      {"CR LF is one end", "data: a\r\ndata: b\r\n\r\n", {{"|a\nb"}}},
      {"one space after the colon goes", "data:x\ndata:  y\ndata\ndata:\n\n", {{"|x\n y\n\n"}}},
      {"comments and blank lines", ": hello\n\n\n: more\ndata: a\n: inside\n\n", {{"|a"}}},
      {"no data, no event", "event: x\n\nretry: 10\n\n", {{}, 10}},
      {"an empty data line is an event", "data\n\n", {{"|"}}},
      {"type", "event: ping\ndata: 1\n\ndata: 2\n\n", {{"ping|1", "|2"}}},
      {"other fields ignored", "id: 7\nfoo: bar\ndata: a\n\n", {{"|a"}}},
      {"retry: digits only, last wins", "retry: 500\nretry: 1x\nretry: -3\nretry:\n\n", {{}, 500}},
      {"retry saturates", "retry: 99999999999999999999999999\n\n", {{}, 1'000'000'000'000}},
      {"byte order mark once", "\xEF\xBB\xBF" "data: a\n\n\xEF\xBB\xBF" "data: b\n\n", {{"|a"}}},
      {"an event not ended is not given", "data: a\n\ndata: b\n", {{"|a"}}},
      {"UTF-8 and control bytes kept", "data: 1,5 \xC2\xB5g\x1b\n\n", {{"|1,5 \xC2\xB5g\x1b"}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    confere(c.fluxo, c.esperado);
  }
}

TEST(LeitorEventos, EventoAlemDoLimiteEDescartadoEOFluxoSegue) {
  // Bound 32: the first event is 40 bytes of data, the second fits.
  const std::string grande = "data: " + std::string(40, 'x') + "\r\ndata: y\r\n\r\ndata: ok\r\n\r\n";
  confere(grande, {{"<grande>", "|ok"}}, 32);
  // Many small lines add up to the bound as well; a comment line counts
  // while it is read.
  confere("data: 0123456789\ndata: 0123456789\ndata: 0123456789\n\ndata: ok\n\n", {{"<grande>", "|ok"}}, 32);
  confere(": " + std::string(40, 'c') + "\ndata: a\n\ndata: ok\n\n", {{"<grande>", "|ok"}}, 32);
  confere("data: " + std::string(26, 'x') + "\n\n", {{"|" + std::string(26, 'x')}}, 32);

  // A peer that never ends its line: what is held stays within the bound.
  LeitorEventos leitor(1024);
  const std::string mega(1 << 20, 'x');
  EXPECT_TRUE(leitor.alimenta("data: ").empty());
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(leitor.alimenta(mega).empty());
    EXPECT_LE(leitor.retidos(), 1024u);
  }
  const auto fim = leitor.alimenta("\n\ndata: ok\n\n");
  ASSERT_EQ(fim.size(), 2u);
  EXPECT_TRUE(fim[0].grandeDemais);
  EXPECT_EQ(fim[1].dados, "ok");
}

TEST(Leitura, PesoOuErroComInstanteENumero) {
  const auto peso = service::leLeitura(
      R"({"seq":42,"weight":"  1,5 \"kg\"\u001b","port":"COM3","model":4,"mode":1,"url":null,)"
      R"("time":"2024-05-01T12:00:00.250Z","outcome":"weight","error":null})");
  ASSERT_TRUE(peso.peso);
  EXPECT_EQ(*peso.peso, "  1,5 \"kg\"\x1b");
  EXPECT_EQ(peso.instante, "2024-05-01T12:00:00.250Z");
  EXPECT_EQ(peso.seq, 42u);
  EXPECT_EQ(peso.porta, "COM3");
  EXPECT_EQ(peso.modelo, 4);
  EXPECT_FALSE(peso.url);
  EXPECT_FALSE(peso.valor);
  const auto falha = service::leLeitura(R"({"error":"Could not open the serial port COM9","seq":3})");
  EXPECT_FALSE(falha.peso);
  EXPECT_EQ(falha.erro, "Could not open the serial port COM9");
  EXPECT_EQ(falha.seq, 3u);
  for (const char* outro : {"", "nada", "[]", "{}", R"({"weight":5,"seq":1})", R"({"error":null})", R"({"weight":"1")",
                            R"({"weight":"1","seq":"x"})", R"({"weight":"1","stable":1})"}) {
    SCOPED_TRACE(outro);
    EXPECT_THROW(service::leLeitura(outro), platform::Falha);
  }
}

// What one program writes the others read back the same, typed fields
// included, and every key is written, null where it does not apply.
TEST(Leitura, EscritaELidaPelaMesmaDefinicao) {
  service::Leitura l;
  l.seq = 7;
  l.peso = "12,5 kg";
  l.porta = "COM1";
  l.modelo = 0;
  l.modo = 2;
  l.instante = platform::instanteUtc(std::chrono::system_clock::time_point(std::chrono::milliseconds(1714564800250)), true);
  l.desfecho = "weight";
  l.valor = 12.5;
  l.casas = 1;
  l.unidade = "kg";
  l.estavel = true;
  l.estado = "ok";
  l.bruto = "02 31 32";
  const std::string texto = service::textoDaLeitura(l);
  EXPECT_EQ(texto,
            R"({"seq":7,"weight":"12,5 kg","port":"COM1","model":0,"mode":2,"url":null,"time":"2024-05-01T12:00:00.250Z",)"
            R"("outcome":"weight","error":null,"value":12.5,"decimals":1,"unit":"kg","stable":true,"state":"ok",)"
            R"("raw":"02 31 32"})");
  const auto lida = service::leLeitura(texto);
  EXPECT_EQ(service::textoDaLeitura(lida), texto);
  service::Leitura vazia;
  vazia.erro = "x";
  EXPECT_EQ(service::textoDaLeitura(vazia),
            R"({"seq":null,"weight":null,"port":null,"model":null,"mode":null,"url":null,"time":null,"outcome":null,)"
            R"("error":"x","value":null,"decimals":null,"unit":null,"stable":null,"state":null,"raw":null})");
}

// A named scale's name and place come after every other key, and only when
// it has them; a reader of the shape takes them back, or goes without.
TEST(Leitura, NomeELugarDepoisDoRestoSoQuandoHa) {
  service::Leitura l;
  l.peso = "1 kg";
  l.nome = "Expedição \"2\"";
  l.lugar = "Doca\u202e";
  const std::string texto = service::textoDaLeitura(l);
  EXPECT_EQ(texto,
            R"({"seq":null,"weight":"1 kg","port":null,"model":null,"mode":null,"url":null,"time":null,"outcome":null,)"
            R"("error":null,"value":null,"decimals":null,"unit":null,"stable":null,"state":null,"raw":null,)"
            R"("name":"Expedição \"2\"","place":"Doca\u202e"})");
  const auto lida = service::leLeitura(texto);
  EXPECT_EQ(lida.nome, l.nome);
  EXPECT_EQ(lida.lugar, l.lugar);
  EXPECT_EQ(service::leLeitura(R"({"weight":"1 kg","name":null})").nome, std::nullopt);
  EXPECT_THROW(service::leLeitura(R"({"weight":"1 kg","name":7})"), platform::Falha);
}

// The typed fields never carry a number that is not the weight.
TEST(Leitura, CamposTipadosSoQuandoAEscalaMostraOPeso) {
  const auto tipada = [](int32_t estado, int32_t temValor, int64_t valor, int32_t casas, int32_t estavel) {
    GravexLeituraTipada t{};
    t.tamanho = sizeof t;
    t.versao = 1;
    t.estado = estado;
    t.temValor = temValor;
    t.valor = valor;
    t.casas = casas;
    t.estavel = estavel;
    std::strcpy(t.unidade, "kg");
    t.tamanhoBruto = 3;
    t.bruto[0] = 0x02;
    t.bruto[1] = 0xAB;
    t.bruto[2] = 0x0D;
    return t;
  };
  struct Caso {
    GravexLeituraTipada t;
    const char* json;
  };
  const Caso casos[] = {
      {tipada(GRAVEX_ESTADO_OK, 1, 1250, 3, 1),
       R"("value":1.25,"decimals":3,"unit":"kg","stable":true,"state":"ok","raw":"02ab0d")"},
      {tipada(GRAVEX_ESTADO_INSTAVEL, 1, 1250, 3, 0),
       R"("value":1.25,"decimals":3,"unit":"kg","stable":false,"state":"unstable","raw":"02ab0d")"},
      {tipada(GRAVEX_ESTADO_NEGATIVO, 1, -500, 3, -1),
       R"("value":-0.5,"decimals":3,"unit":"kg","stable":null,"state":"negative","raw":"02ab0d")"},
      {tipada(GRAVEX_ESTADO_SOBRECARGA, 1, 99999, 3, -1),
       R"("value":null,"decimals":null,"unit":null,"stable":null,"state":"overload","raw":"02ab0d")"},
      {tipada(GRAVEX_ESTADO_ILEGIVEL, 0, 0, 0, -1),
       R"("value":null,"decimals":null,"unit":null,"stable":null,"state":"garbled","raw":"02ab0d")"},
      {tipada(42, 1, 7, 0, -1),
       R"("value":null,"decimals":null,"unit":null,"stable":null,"state":null,"raw":"02ab0d")"},
  };
  for (const auto& caso : casos) {
    service::Leitura l;
    l.peso = "x";
    service::preencheTipada(l, caso.t);
    const std::string texto = service::textoDaLeitura(l);
    EXPECT_NE(texto.find(caso.json), std::string::npos) << texto;
    EXPECT_EQ(service::textoDaLeitura(service::leLeitura(texto)), texto);
  }
}

TEST(FluxoDeEventos, UrlDosEventosDaUrlDoServico) {
  struct Caso {
    std::string servico, eventos;
  } casos[] = {
      {"http://127.0.0.1:8080/scripts/merak.exe/soap/IBalanca", "http://127.0.0.1:8080/events"},
      {"https://leitor:pw@balanca.local:8443/scripts/merak.exe/soap/IBalanca?x=1#y",
       "https://leitor:pw@balanca.local:8443/events"},
      {"http://[::1]:8080/", "http://[::1]:8080/events"},
      {"HTTP://host:8080", "http://host:8080/events"},
      {"http://host/events", "http://host/events"},
  };
  for (const auto& c : casos) EXPECT_EQ(service::urlDosEventos(c.servico), c.eventos) << c.servico;
  for (const char* errada : {"ftp://host/x", "host:8080", "http://", ""}) {
    SCOPED_TRACE(errada);
    EXPECT_THROW(service::urlDosEventos(errada), platform::Falha);
  }
}

}  // namespace
