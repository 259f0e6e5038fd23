// gravex ports, map and watch as real processes: the mapping file's bytes
// before and after each edit, and watch against gravex-scale-emulator on a
// pseudo-terminal; the ports' writer in-process, fed with no port and one made up.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "cli/Portas.h"
#include "gravexlib/portas/Descricao.h"
#include "gravexlib/protocolos/Protocolo.h"
#include "tests/support/Emulador.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/cli/RodaGravex.h"
#include "tests/support/Processo.h"

namespace {

using tests::gravex;
using tests::linhas;
using tests::Resultado;

const std::string kPseudoTerminais =
    "Pseudo-terminals (/dev/pts/N, such as the emulator's) are not listed: use one by its path\n"
    "(gravex read --port /dev/pts/3) or map it (gravex map COM9 /dev/pts/3).\n";
const std::string kSemPortas =
    "No serial ports found. Plug the adapter in and look again ('sudo dmesg | tail' tells whether\n"
    "the system saw it).\n" + kPseudoTerminais;

}  // namespace

// Whatever this machine has (many have no serial port at all): a table and
// one JSON line a port, or the advice and no JSON at all.
TEST(GravexPortas, TabelaOuJsonSemFalharNestaMaquina) {
  const auto r = gravex({"ports"});
  EXPECT_EQ(r.codigo, 0) << r.erros;
  EXPECT_EQ(r.erros, "");
  const auto l = linhas(r.saida);
  ASSERT_FALSE(l.empty());
  const bool semPortas = l[0].rfind("No serial ports found", 0) == 0;
  EXPECT_TRUE(semPortas || l[0].rfind("DEVICE", 0) == 0) << l[0];
  if (semPortas) {
    EXPECT_EQ(r.saida, kSemPortas);
  }

  const auto json = gravex({"ports", "--json"});
  EXPECT_EQ(json.codigo, 0) << json.erros;
  for (const auto& o : linhas(json.saida))
    EXPECT_TRUE(std::regex_search(o, std::regex(R"(^\{"device":"/dev/[^"]+","stable_name":.*"can_open":(true|false),)")))
        << o;
  // The table: a header, a line a port, the note on pseudo-terminals.
  EXPECT_EQ(linhas(json.saida).size(), semPortas ? 0u : l.size() - 3);
  EXPECT_TRUE(r.saida.ends_with(kPseudoTerminais)) << r.saida;

  const auto uso = gravex({"ports", "COM1"});
  EXPECT_EQ(uso.codigo, 2);
  EXPECT_EQ(uso.erros, "gravex: unexpected 'COM1'\ntry 'gravex ports --help'\n");
}

// The same writer fed on purpose: with no port found, and with one made up
// (a device that is not there, mapped as COM3).
TEST(GravexPortas, SemPortasEComUmaInventada) {
  const bool tabela = false, json = true;
  std::ostringstream semNada, semNadaJson;
  cli::escrevePortas({}, tabela, semNada, false);
  cli::escrevePortas({}, json, semNadaJson, false);
  EXPECT_EQ(semNada.str(), kSemPortas);
  EXPECT_EQ(semNadaJson.str(), "");

  tests::PastaTemporaria pasta;
  const std::string dispositivo = (pasta / "ttyUSB9").string();
  setenv("GRAVEX_CONF", pasta.mapeia("COM3=" + dispositivo + "\n").c_str(), 1);
  portas::PortaEncontrada inventada;
  inventada.dispositivo = dispositivo;
  inventada.tipo = portas::Tipo::Usb;
  inventada.fabricante = "FTDI";
  inventada.produto = "FT232R USB UART";
  std::ostringstream umaTabela, umJson;
  cli::escrevePortas({inventada}, tabela, umaTabela, false);
  cli::escrevePortas({inventada}, json, umJson, false);
  unsetenv("GRAVEX_CONF");
  const auto l = linhas(umaTabela.str());
  ASSERT_EQ(l.size(), 4u) << umaTabela.str();
  EXPECT_TRUE(umaTabela.str().ends_with(kPseudoTerminais)) << umaTabela.str();
  EXPECT_TRUE(std::regex_match(l[0], std::regex("DEVICE +STABLE NAME +DESCRIPTION +MAPPED AS +SCALE +OPEN"))) << l[0];
  EXPECT_TRUE(std::regex_match(l[1], std::regex(dispositivo + " +- +FTDI FT232R USB UART.* +COM3 +- +no: .+"))) << l[1];
  EXPECT_TRUE(std::regex_match(umJson.str(), std::regex("\\{\"device\":\"" + dispositivo +
                                                        "\",\"stable_name\":null,.*\"mapped_as\":\\[\"COM3\"\\],"
                                                        "\"can_open\":false,.*\\}\n")))
      << umJson.str();
}

// `gravex map` names a scale, and `gravex ports` shows the name and place
// of every port mapped to the device, beside the ports.
TEST(GravexPortas, NomeEOLugarDaBalancaMapeada) {
  tests::PastaTemporaria pasta;
  const std::string dispositivo = (pasta / "ttyUSB9").string();
  const auto arquivo = pasta / "Gravex.conf";
  tests::escreveArquivo(arquivo, "COM3=" + dispositivo + "\nCOM5=" + dispositivo + " 4800\n");
  const std::map<std::string, std::string> ambiente = {{"GRAVEX_CONF", arquivo.string()}};
  ASSERT_EQ(gravex({"map", "COM3", "name=Expedição 2", "place=Doca sul"}, ambiente).codigo, 0);
  ASSERT_EQ(gravex({"map", "COM5", "place=Padaria"}, ambiente).codigo, 0);
  EXPECT_EQ(tests::leArquivo(arquivo), "COM3=" + dispositivo + " 9600 8N1 name=\"Expedição 2\" place=\"Doca sul\"\nCOM5=" +
                                           dispositivo + " 4800 8N1 place=Padaria\n");

  setenv("GRAVEX_CONF", arquivo.c_str(), 1);
  portas::PortaEncontrada inventada;
  inventada.dispositivo = dispositivo;
  std::ostringstream tabela, json;
  cli::escrevePortas({inventada}, false, tabela, false);
  cli::escrevePortas({inventada}, true, json, false);
  unsetenv("GRAVEX_CONF");
  const auto l = linhas(tabela.str());
  ASSERT_EQ(l.size(), 4u) << tabela.str();  // the table, then the note on pseudo-terminals
  EXPECT_TRUE(std::regex_match(l[1], std::regex(".* COM3,COM5 +Expedição 2 \\(Doca sul\\), \\(Padaria\\) +no: .+"))) << l[1];
  EXPECT_NE(json.str().find(",\"scales\":[{\"port\":\"COM3\",\"name\":\"Expedição 2\",\"place\":\"Doca sul\"},"
                            "{\"port\":\"COM5\",\"name\":null,\"place\":\"Padaria\"}]}\n"),
            std::string::npos)
      << json.str();
}

TEST(GravexMapa, ArquivoAntesComandoDepois) {
  const std::string cabeca = "# the scales of line 2\r\nCOM2=/dev/ttyS1 4800 7E1\r\n\r\n; old\r\n";
  const struct {
    const char* caso;
    std::string antes;
    std::vector<std::string> comando;
    std::string depois;
    std::string saida;
  } casos[] = {
      {"novo", "", {"map", "COM1", "/dev/ttyS0"}, "COM1=/dev/ttyS0\n", "COM1=/dev/ttyS0\nin @\n"},
      {"acrescenta, CRLF mantido", cabeca, {"map", "COM1", "/dev/ttyS0", "19200", "8N1", "timeout=700"},
       cabeca + "COM1=/dev/ttyS0 19200 8N1 timeout=700\r\n", "COM1=/dev/ttyS0 19200 8N1 timeout=700\nin @\n"},
      {"troca so a linha", cabeca, {"map", "COM2", "sim"},
       "# the scales of line 2\r\nCOM2=sim\r\n\r\n; old\r\n", "COM2=sim\nin @\n"},
      {"--opt=valor nao confunde timeout=", "COM1=sim\n", {"map", "COM1", "/dev/ttyS0", "timeout=50"},
       "COM1=/dev/ttyS0 timeout=50\n", "COM1=/dev/ttyS0 timeout=50\nin @\n"},
      {"remove", cabeca, {"map", "--remove", "COM2"}, "# the scales of line 2\r\n\r\n; old\r\n", "removed COM2 from @\n"},
      {"remove o que nao ha", cabeca, {"map", "--remove", "COM5"}, cabeca, "COM5 was not in @\n"},
      {"nome e lugar", "", {"map", "COM1", "/dev/ttyS0", "name=Expedição 2", "place=Doca \"sul\""},
       "COM1=/dev/ttyS0 name=\"Expedição 2\" place=\"Doca \\\"sul\\\"\"\n",
       "COM1=/dev/ttyS0 name=\"Expedição 2\" place=\"Doca \\\"sul\\\"\"\nin @\n"},
      {"so o nome, o resto da linha fica", cabeca + "COM1=sim name=Velha place=Loja\r\n", {"map", "COM1", "name=Padaria"},
       cabeca + "COM1=sim name=Padaria place=Loja\r\n", "COM1=sim name=Padaria place=Loja\nin @\n"},
      {"nome vazio o tira", "COM2=/dev/ttyS1 4800 7E1 name=A\n", {"map", "COM2", "name="},
       "COM2=/dev/ttyS1 4800 7E1\n", "COM2=/dev/ttyS1 4800 7E1\nin @\n"},
      {"outro dispositivo mantem nome e lugar", "COM1=sim place=Doca name=\"Expedição 2\"\n",
       {"map", "COM1", "/dev/ttyS0", "4800", "place=Loja"}, "COM1=/dev/ttyS0 4800 place=Loja name=\"Expedição 2\"\n",
       "COM1=/dev/ttyS0 4800 place=Loja name=\"Expedição 2\"\nin @\n"},
      {"nome vazio com o dispositivo o tira", "COM1=sim name=A\n", {"map", "COM1", "sim", "name="}, "COM1=sim\n",
       "COM1=sim\nin @\n"},
  };
  for (const auto& c : casos) {
    tests::PastaTemporaria pasta;
    const auto arquivo = pasta / "Gravex.conf";
    if (!c.antes.empty()) tests::escreveArquivo(arquivo, c.antes);
    const auto r = gravex(c.comando, {{"GRAVEX_CONF", arquivo.string()}});
    EXPECT_EQ(r.codigo, 0) << c.caso << ": " << r.erros;
    EXPECT_EQ(tests::leArquivo(arquivo), c.depois) << c.caso;
    EXPECT_EQ(r.saida, std::regex_replace(c.saida, std::regex("@"), arquivo.string())) << c.caso;
  }
}

TEST(GravexMapa, RecusasDeixamOArquivoInteiro) {
  tests::PastaTemporaria pasta;
  const auto arquivo = pasta / "Gravex.conf";
  const std::string antes = "# mine\nCOM1=/dev/ttyS0\n";
  tests::escreveArquivo(arquivo, antes);
  const std::map<std::string, std::string> ambiente = {{"GRAVEX_CONF", arquivo.string()}};

  const struct {
    std::vector<std::string> comando;
    int codigo;
    std::string erros;
  } casos[] = {
      {{"map", "COM1", "/dev/ttyS0", "9601"}, 2, "gravex: COM1: unsupported baud rate '9601'\ntry 'gravex map --help'\n"},
      {{"map", "COM1", "ttyUSB0"}, 2,
       "gravex: COM1: 'ttyUSB0' is not a device path (such as /dev/ttyUSB0), a network address (tcp://HOST:PORT, rfc2217://HOST:PORT) nor sim\ntry 'gravex map --help'\n"},
      {{"map", "COM1"}, 2, "gravex: give the device for COM1, such as /dev/ttyUSB0\ntry 'gravex map --help'\n"},
      {{"map", "--remove"}, 2, "gravex: --remove takes one port name, such as COM1\ntry 'gravex map --help'\n"},
      {{"map", "COM1", "/dev/ttyS0", "name=a\tb"}, 2,
       "gravex: name= holds a control character (U+0009): a name or a place is one line of plain text\n"
       "try 'gravex map --help'\n"},
      {{"map", "COM1", "place=\x1b]0;x\a"}, 2,
       "gravex: place= holds a control character (U+001B): a name or a place is one line of plain text\n"
       "try 'gravex map --help'\n"},
      {{"map", "COM9", "name=A"}, 2,
       "gravex: COM9 is not mapped: give its device too, such as /dev/ttyUSB0\ntry 'gravex map --help'\n"},
  };
  for (const auto& c : casos) {
    const auto r = gravex(c.comando, ambiente);
    EXPECT_EQ(r.codigo, c.codigo) << c.erros;
    EXPECT_EQ(r.erros, c.erros);
    EXPECT_EQ(tests::leArquivo(arquivo), antes);
  }

  // A file that cannot be written says why and stays as it was (root included).
  chmod(arquivo.c_str(), 0444);
  const auto r = gravex({"map", "COM1", "sim"}, ambiente);
  EXPECT_EQ(r.codigo, 1);
  EXPECT_EQ(r.erros, "gravex: cannot write " + arquivo.string() + ": the file is read-only; the file is as it was\n");
  EXPECT_EQ(tests::leArquivo(arquivo), antes);
}

// On a file system mounted read-only the file's own mode is not the reason.
// The same refusal with no mount at hand is proven in-process (TestePortas).
TEST(GravexMapa, SistemaDeArquivosSoDeLeituraDizIsso) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  tests::PastaTemporaria pasta;
  const auto montagem = pasta / "ro";
  std::filesystem::create_directory(montagem);
  {
    // A container or a chroot may give no mount namespace of its own.
    tests::Processo prova("/usr/bin/unshare", {"-m", "/bin/sh", "-c", "mount -t tmpfs tmpfs \"$1\"", "sh", montagem.string()});
    prova.restoDaSaida();
    if (prova.espera() != 0) GTEST_SKIP() << "no private mount namespace with a tmpfs here: " << prova.erros();
  }
  // A private mount namespace: the read-only tmpfs is seen by this gravex only.
  tests::Processo p("/usr/bin/unshare",
                    {"-m", "/bin/sh", "-c",
                     "mount -t tmpfs tmpfs \"$1\" && echo COM1=/dev/ttyS0 > \"$1/Gravex.conf\" && "
                     "mount -o remount,ro \"$1\" && GRAVEX_CONF=\"$1/Gravex.conf\" exec \"$2\" map COM1 sim",
                     "sh", montagem.string(), GRAVEX_CLI});
  p.restoDaSaida();
  EXPECT_EQ(p.espera(), 1) << p.erros();
  EXPECT_EQ(p.erros(), "gravex: cannot write " + (montagem / "Gravex.conf").string() +
                           ": the file system is read-only; the file is as it was\n");
}

TEST(GravexMapa, SozinhoMostraOMapeamentoEmVigorEOArquivo) {
  tests::PastaTemporaria pasta;
  const auto arquivo = pasta / "Gravex.conf";
  tests::escreveArquivo(arquivo, "COM1=/dev/ttyUSB0 19200 7E1 timeout=700\nCOM3=sim\nCOM4=nada\n");
  const auto r = gravex({"map"}, {{"GRAVEX_CONF", arquivo.string()}});
  EXPECT_EQ(r.codigo, 0);
  const auto l = linhas(r.saida);
  ASSERT_EQ(l.size(), 9u) << r.saida;
  EXPECT_EQ(l[0], "# from " + arquivo.string());
  EXPECT_EQ(l[1], "COM1=/dev/ttyUSB0 19200 7E1 timeout=700");
  EXPECT_EQ(l[2], "COM2=/dev/ttyS1 9600 8N1  # default");
  EXPECT_EQ(l[3], "COM3=sim");
  EXPECT_EQ(l[4], "COM4=/dev/ttyS3 9600 8N1  # default");
  // The library's own warning for the bad line.
  EXPECT_EQ(r.erros, "gravex: warning: " + arquivo.string() +
                         ":3: COM4: 'nada' is not a device path (such as /dev/ttyUSB0), a network address (tcp://HOST:PORT, rfc2217://HOST:PORT) nor sim\n");

  const auto semArquivo = gravex({"map"}, {{"GRAVEX_CONF", (pasta / "nenhum.conf").string()}});
  EXPECT_EQ(linhas(semArquivo.saida).at(1), "COM1=/dev/ttyS0 9600 8N1  # default");
}

// The keys a line takes, every protocol among protocol='s names and each
// option with the protocols that take it.
TEST(GravexMapa, AjudaListaAsChavesDaLinha) {
  const auto r = gravex({"map", "--help"});
  EXPECT_EQ(r.codigo, 0) << r.erros;
  for (const std::string chave : {"timeout=MS", "protocol=NAME", "request=HEX", "confirm=2", "start=HEX end=HEX",
                                  "field=FROM-TO", "decimals=N", "unit=UNIT"})
    EXPECT_NE(r.saida.find("\n  " + chave + " "), std::string::npos) << chave << "\n" << r.saida;
  for (const auto* p : protocolos::protocolos()) EXPECT_NE(r.saida.find(std::string(p->nome)), std::string::npos) << p->nome;
  EXPECT_NE(r.saida.find("the first and last bytes of a frame (frame)"), std::string::npos) << r.saida;
  for (const auto& l : linhas(r.saida)) EXPECT_LE(l.size(), 80u) << l;
}

TEST(GravexObserva, LinhasSimplesNumPipeAteAContagem) {
  tests::Emulador emulador({"--mode", "1", "--every", "50", "--weight", "  1{n},5 kg"});
  tests::PastaTemporaria pasta;
  const auto conf = pasta.mapeia("COM1=" + emulador.caminho() + " 9600 8N1 timeout=2000\n");
  const auto r = gravex({"watch", "--count", "4"}, {{"GRAVEX_CONF", conf.string()}});
  EXPECT_EQ(r.codigo, 0) << r.erros;
  const auto l = linhas(r.saida);
  ASSERT_EQ(l.size(), 5u) << r.saida;
  EXPECT_TRUE(std::regex_match(l[0], std::regex(R"(weight "  1[0-9]+,5 kg"  since last frame -  [0-9.]+ frames/s  bad 0)")))
      << l[0];
  for (int i = 1; i < 4; ++i)
    EXPECT_TRUE(std::regex_match(l[i], std::regex(R"(weight "  1[0-9]+,5 kg"  since last frame [0-9]+\.[0-9]{2} s  [0-9.]+ frames/s  bad 0)")))
        << l[i];
  EXPECT_EQ(l[4], "stopped after 4 readings: 4 frames, 0 bad");
  EXPECT_EQ(r.erros, "");
}

TEST(GravexObserva, BalancaMudaContaLeiturasRuins) {
  tests::Emulador emulador({"--behaviour", "silent"});
  tests::PastaTemporaria pasta;
  const auto conf = pasta.mapeia("COM1=" + emulador.caminho() + " 9600 8N1 timeout=100\n");
  const auto r = gravex({"watch", "--count", "2", "--mode", "0"}, {{"GRAVEX_CONF", conf.string()}});
  // Not one weight: the run failed, whatever the count.
  EXPECT_EQ(r.codigo, 1) << r.erros;
  EXPECT_EQ(linhas(r.saida), (std::vector<std::string>{
                                 "no weight (no answer from COM1 within 100 ms)  since last frame -  0.0 frames/s  bad 1",
                                 "no weight (no answer from COM1 within 100 ms)  since last frame -  0.0 frames/s  bad 2",
                                 "stopped after 2 readings: 0 frames, 2 bad"}));
}

// A port whose protocol's scales speak only when asked is asked without
// --mode; --mode 1 still listens, and says it waits in vain.
TEST(GravexObserva, ProtocoloQueSoRespondeEPerguntado) {
  tests::Emulador emulador({"--protocol", "command", "--weight", "3.420 kg"});
  tests::PastaTemporaria pasta;
  const auto conf = pasta.mapeia("COM1=" + emulador.caminho() + " 9600 8N1 timeout=300 protocol=command\n");
  const std::map<std::string, std::string> ambiente = {{"GRAVEX_CONF", conf.string()}};
  auto r = gravex({"watch", "--count", "3"}, ambiente);
  EXPECT_EQ(r.codigo, 0) << r.erros;
  EXPECT_EQ(r.erros, "");
  auto l = linhas(r.saida);
  ASSERT_EQ(l.size(), 4u) << r.saida;
  EXPECT_EQ(l[0].rfind("weight \"3.420 kg\"", 0), 0u) << l[0];
  EXPECT_EQ(l[3], "stopped after 3 readings: 3 frames, 0 bad");

  r = gravex({"watch", "--count", "1", "--mode", "1"}, ambiente);
  EXPECT_EQ(r.codigo, 1);
  EXPECT_EQ(r.erros, "gravex: COM1 speaks command, whose scales answer only when asked: --mode 1 waits in vain\n");
  EXPECT_EQ(linhas(r.saida).back(), "stopped after 1 reading: 0 frames, 1 bad");
}

TEST(GravexObserva, CtrlCFechaAPortaESaiCom0) {
  tests::Emulador emulador({"--mode", "1", "--every", "50", "--weight", " 3,0 kg"});
  tests::PastaTemporaria pasta;
  const auto conf = pasta.mapeia("COM1=" + emulador.caminho() + " 9600 8N1 timeout=2000\n");
  const std::map<std::string, std::string> ambiente = {{"GRAVEX_CONF", conf.string()}};
  tests::Processo watch(GRAVEX_CLI, {"watch"}, ambiente);
  const std::string primeira = watch.linha();
  EXPECT_EQ(primeira.rfind("weight \" 3,0 kg\"", 0), 0u) << primeira << watch.erros();
  EXPECT_FALSE(watch.linha().empty());

  // While watch holds the port, nobody else gets it.
  const auto ocupada = gravex({"read", "--mode", "1"}, ambiente);
  EXPECT_EQ(ocupada.codigo, 1);
  EXPECT_NE(ocupada.erros.find("device busy"), std::string::npos) << ocupada.erros;

  EXPECT_EQ(watch.termina(SIGINT), 0) << watch.erros();
  const auto resto = linhas(watch.restoDaSaida());
  ASSERT_FALSE(resto.empty());
  EXPECT_EQ(resto.back().rfind("stopped after ", 0), 0u) << resto.back();

  // The port was closed: it opens again at once.
  const auto depois = gravex({"read", "--mode", "1"}, ambiente);
  EXPECT_EQ(depois.codigo, 0) << depois.erros;
}

// watch | head: the reader goes, the watch ends and lets the port go.
TEST(GravexObserva, PipeFechadoSoltaAPorta) {
  tests::Emulador emulador({"--mode", "1", "--every", "50", "--weight", " 3,0 kg"});
  tests::PastaTemporaria pasta;
  const auto conf = pasta.mapeia("COM1=" + emulador.caminho() + " 9600 8N1 timeout=2000\n");
  tests::Processo pipeline("/bin/sh", {"-c", "timeout -s KILL 30 \"$0\" watch | head -n 1 >/dev/null; echo fim", GRAVEX_CLI},
                           {{"GRAVEX_CONF", conf.string()}});
  EXPECT_EQ(pipeline.restoDaSaida(), "fim\n");
  const auto depois = gravex({"read", "--mode", "1"}, {{"GRAVEX_CONF", conf.string()}});
  EXPECT_EQ(depois.codigo, 0) << depois.erros;
}

TEST(GravexObserva, PortaQueNaoAbreEUsoErrado) {
  tests::PastaTemporaria pasta;
  const auto conf = pasta.mapeia("COM1=" + (pasta / "nada").string() + " 9600 8N1\n");
  const auto r = gravex({"watch"}, {{"GRAVEX_CONF", conf.string()}});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_EQ(r.erros.rfind("gravex: Could not open the serial port COM1: ", 0), 0u) << r.erros;

  const auto uso = gravex({"watch", "--count", "0"});
  EXPECT_EQ(uso.codigo, 2);
  EXPECT_EQ(uso.erros, "gravex: --count takes a number of readings, got '0'\ntry 'gravex watch --help'\n");
}
