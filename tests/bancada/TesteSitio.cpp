// The site file: what is written is read back the same, a file from a newer
// or another program is refused without harm, and the service's list of
// scales becomes rows.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "bancada/Alcance.h"
#include "bancada/Sitio.h"
#include "platform/Erros.h"
#include "tests/support/PastaTemporaria.h"

namespace {

bancada::Sitio umSitio() {
  bancada::Sitio s;
  s.balancas.push_back({"COM1", "Expedição 2", "Doca norte", "COM1=/dev/ttyUSB0 9600 8N1 protocol=command",
                        R"({"result":"pass","points":[1,2]})"});
  s.balancas.push_back({"COM3", "", "", "", ""});
  s.enderecos = {"tcp://10.0.0.5:4001", "/dev/ttyS4"};
  s.urlDoServico = "http://127.0.0.1:8080/soap/IBalanca";
  s.ultimaPorta = "COM1";
  s.geometria = "AdnQywADAAA=";
  return s;
}

TEST(Sitio, GravadoELidoDeNovoOMesmo) {
  tests::PastaTemporaria pasta;
  const auto arquivo = pasta / "sub" / "bancada.json";
  ASSERT_EQ(bancada::gravaSitio(arquivo, umSitio()), "");
  struct stat st {};
  ASSERT_EQ(::stat(arquivo.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "names and places of a plant are the technician's";
  std::string erro;
  const auto lido = bancada::carregaSitio(arquivo, erro);
  ASSERT_TRUE(lido) << erro;
  EXPECT_EQ(*lido, umSitio());
  // The verification stays JSON of its own, not a string within the file.
  EXPECT_NE(tests::leArquivo(arquivo).find(R"("result": "pass")"), std::string::npos);
}

TEST(Sitio, ArquivosQueNaoSaoUmSitio) {
  tests::PastaTemporaria pasta;
  std::string erro;
  const auto ausente = bancada::carregaSitio(pasta / "nada.json", erro);
  ASSERT_TRUE(ausente);
  EXPECT_EQ(*ausente, bancada::Sitio{});
  for (const char* texto : {"", "[]", "{\"scales\": []}", "{\"version\": 99}", "{\"version\": 1"}) {
    SCOPED_TRACE(texto);
    EXPECT_FALSE(bancada::sitioDoJson(texto, erro));
    EXPECT_FALSE(erro.empty());
  }
  // Keys it does not know and malformed entries are passed over; the rest is read.
  const auto lido = bancada::sitioDoJson(
      R"({"version":1,"future":true,"scales":[{"port":"COM2","name":"A"},{"name":"no port"},7,{"port":"COM2","name":"twice"}],"addresses":["tcp://h:1",3]})",
      erro);
  ASSERT_TRUE(lido) << erro;
  ASSERT_EQ(lido->balancas.size(), 1u);
  EXPECT_EQ(lido->balancas[0].nome, "A");
  EXPECT_EQ(lido->enderecos, std::vector<std::string>{"tcp://h:1"});
}

TEST(Sitio, UmSitioNaoGravadoDeixaOArquivoComoEra) {
  tests::PastaTemporaria pasta;
  const auto arquivo = pasta / "bancada.json";
  tests::escreveArquivo(arquivo, "{\"version\": 1}");
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  ::chmod(pasta.caminho().c_str(), 0500);
  const auto porque = bancada::gravaSitio(arquivo, umSitio());
  ::chmod(pasta.caminho().c_str(), 0700);
  EXPECT_NE(porque, "");
  EXPECT_EQ(tests::leArquivo(arquivo), "{\"version\": 1}");
}

TEST(Alcance, AsBalancasDoServico) {
  const auto linhas = bancada::balancasDoCorpo(
      R"({"scales":[{"port":"COM1","reading":{"weight":"1.250","state":"ok"}},{"port":"COM3","reading":null},{"nope":1}]})",
      "http://ana:segredo@127.0.0.1:1/soap");
  ASSERT_EQ(linhas.size(), 2u);
  EXPECT_EQ(linhas[0].onde, "COM1");
  EXPECT_EQ(linhas[0].descricao, "1.250 [ok]");
  EXPECT_EQ(linhas[0].mapeadaComo.find("segredo"), std::string::npos) << "the password is never shown";
  EXPECT_EQ(linhas[1].descricao, "no reading yet");
  EXPECT_THROW(bancada::balancasDoCorpo("<html>", "http://h/"), platform::Falha);
}

TEST(Alcance, UmaPortaComQuemASeguraEONomeNoMapa) {
  portas::PortaEncontrada porta;
  porta.dispositivo = "/dev/ttyUSB0";
  porta.tipo = portas::Tipo::Usb;
  porta.descricaoDoSistema = "USB serial";
  portas::FatosDeAcesso fatos;
  fatos.exclusiva = true;
  fatos.detentores = {{812, "ModemManager"}};
  const auto mapa = gravexlib::interpretaMapeamento("COM2=/dev/ttyUSB0 9600 8N1\nCOM5=/dev/ttyUSB0 4800 8N1\n", "m");
  const auto linha = bancada::linhaDaPorta(porta, mapa, fatos);
  EXPECT_EQ(linha.onde, "/dev/ttyUSB0");
  EXPECT_EQ(linha.mapeadaComo, "COM2, COM5") << "only the file's lines, not the default COMn";
  EXPECT_EQ(linha.detentores, "ModemManager (812)");
  EXPECT_FALSE(linha.acesso.empty());
  EXPECT_THROW(bancada::linhaDoEndereco("udp://h:1", mapa), platform::Falha);
  EXPECT_EQ(bancada::linhaDoEndereco("tcp://10.0.0.5:4001", mapa).origem, bancada::BalancaAlcancavel::Origem::Rede);
}

}  // namespace
