// gravex detect --all over ptys named by GRAVEX_DETECT_PORTS (the system's
// port list has no ptys): two emulated scales and a silent port, swept at
// once; each said where it is, the silent one said so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/cli/RodaGravex.h"
#include "tests/support/Emulador.h"

namespace {

// A pty of our own, for a port nothing answers on; -1 where the machine
// has none.
struct PtyMudo {
  int mestre = -1, escravo = -1;
  char nome[128] = {};
  PtyMudo() {
    if (openpty(&mestre, &escravo, nome, nullptr, nullptr) != 0) mestre = escravo = -1;
  }
  ~PtyMudo() {
    if (escravo >= 0) close(escravo);
    if (mestre >= 0) close(mestre);
  }
};

TEST(DetectaTodas, DizQualBalancaEstaEmCadaPorta) {
  PtyMudo mudo;
  if (mudo.mestre < 0) GTEST_SKIP() << "no pseudo-terminals here (/dev/pts missing)";
  tests::Emulador comando({"--baud", "4800", "--protocol", "command", "--habit", "error-reply"});
  tests::Emulador continuo({"--baud", "2400", "--protocol", "continuous", "--mode", "1", "--every", "100"});
  const std::string portas = comando.caminho() + " " + mudo.nome + " " + continuo.caminho();
  const std::map<std::string, std::string> ambiente{{"GRAVEX_DETECT_PORTS", portas}, {"LANGUAGE", "C"}, {"LANG", "C"}};

  const auto inicio = std::chrono::steady_clock::now();
  const auto json = tests::gravex({"detect", "--all", "--json"}, ambiente);
  // Swept at once: about the slowest port's time, not the sum (generous,
  // for a loaded machine).
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(30));
  ASSERT_EQ(json.codigo, 0) << json.erros;
  const auto j = nlohmann::json::parse(json.saida);
  ASSERT_EQ(j.size(), 3u) << json.saida;
  EXPECT_EQ(j[0]["port"], comando.caminho());
  EXPECT_EQ(j[0]["protocol"], "command");
  EXPECT_EQ(j[0]["baud"], 4800);
  EXPECT_EQ(j[0]["weight"], "1.250 kg");
  EXPECT_EQ(j[1]["port"], mudo.nome);
  EXPECT_EQ(j[1]["found"], false);
  EXPECT_EQ(j[2]["protocol"], "continuous");
  EXPECT_EQ(j[2]["baud"], 2400);

  const auto texto = tests::gravex({"detect", "--all"}, ambiente);
  ASSERT_EQ(texto.codigo, 0) << texto.erros;
  const auto l = tests::linhas(texto.saida);
  ASSERT_EQ(l.size(), 4u) << texto.saida;
  EXPECT_NE(l[1].find("command"), std::string::npos) << l[1];
  EXPECT_NE(l[1].find("4800 8N1"), std::string::npos) << l[1];
  EXPECT_NE(l[2].find("nothing found"), std::string::npos) << l[2];
  EXPECT_NE(l[3].find("continuous"), std::string::npos) << l[3];
}

TEST(DetectaTodas, NadaEmParteNenhumaETerminaComUm) {
  PtyMudo mudo;
  if (mudo.mestre < 0) GTEST_SKIP() << "no pseudo-terminals here (/dev/pts missing)";
  const auto r = tests::gravex({"detect", "--all", "--json"},
                               {{"GRAVEX_DETECT_PORTS", std::string(mudo.nome) + " /dev/no-such-port"}});
  EXPECT_EQ(r.codigo, 1);
  const auto j = nlohmann::json::parse(r.saida);
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["found"], false);
  EXPECT_TRUE(j[1].contains("error")) << r.saida;
  const auto uso = tests::gravex({"detect", "--all", "/dev/ttyS0"});
  EXPECT_EQ(uso.codigo, 2) << uso.saida << uso.erros;
}

}  // namespace
