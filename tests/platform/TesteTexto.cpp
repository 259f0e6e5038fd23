// The small shared texts: numbers only when the whole text is one, case
// ignored only for ASCII letters, instants in UTC, IPv6 hosts in brackets.
#include <gtest/gtest.h>

#include "platform/Texto.h"
#include "platform/Traducao.h"

using platform::inteiro;

TEST(Texto, InteiroSoOTextoInteiro) {
  const struct {
    const char* texto;
    int64_t minimo, maximo;
    std::optional<int64_t> esperado;
  } casos[] = {
      {"42", 0, 100, 42},
      {"-7", -10, 10, -7},
      {"0", 1, 10, std::nullopt},  // below the floor
      {"101", 0, 100, std::nullopt},
      {"", 0, 100, std::nullopt},
      {" 4", 0, 100, std::nullopt},
      {"4 ", 0, 100, std::nullopt},
      {"4x", 0, 100, std::nullopt},
      {"+4", 0, 100, std::nullopt},
      {"0x10", 0, 100, std::nullopt},
      {"9223372036854775807", 0, INT64_MAX, INT64_MAX},
      {"9223372036854775808", 0, INT64_MAX, std::nullopt},  // past int64: refused, never wrapped
  };
  for (const auto& c : casos) EXPECT_EQ(inteiro(c.texto, c.minimo, c.maximo), c.esperado) << '"' << c.texto << '"';
  EXPECT_EQ(inteiro("-9223372036854775808"), INT64_MIN);
}

TEST(Texto, IgualSemCaixaSoParaLetrasAscii) {
  EXPECT_TRUE(platform::igualSemCaixa("Basic", "bASIC"));
  EXPECT_TRUE(platform::igualSemCaixa("", ""));
  EXPECT_FALSE(platform::igualSemCaixa("Basic", "Basi"));
  EXPECT_FALSE(platform::igualSemCaixa("[", "{"));            // 0x5B and 0x7B differ by the case bit, yet are no letters
  EXPECT_FALSE(platform::igualSemCaixa("\xc3\x87", "\xc3\xa7"));  // Ç and ç: bytes, not letters, compared as they are
}

TEST(Texto, InstanteUtcComESemMilissegundos) {
  using namespace std::chrono;
  const system_clock::time_point quando = sys_days(year(2026) / 12 / 16) + hours(18) + minutes(5) + seconds(8) +
                                          milliseconds(7);
  EXPECT_EQ(platform::instanteUtc(quando, false), "2026-12-16T18:05:08Z");
  EXPECT_EQ(platform::instanteUtc(quando, true), "2026-12-16T18:05:08.007Z");
  // Before 1970 the second is still the one the instant is in.
  EXPECT_EQ(platform::instanteUtc(system_clock::time_point(milliseconds(-1)), true), "1969-12-31T23:59:59.999Z");
}

TEST(Texto, HospedeiroComPorta) {
  EXPECT_EQ(platform::hospedeiroComPorta("127.0.0.1", 8080), "127.0.0.1:8080");
  EXPECT_EQ(platform::hospedeiroComPorta("localhost", 1), "localhost:1");
  EXPECT_EQ(platform::hospedeiroComPorta("::1", 65535), "[::1]:65535");
}

// A sentence's blanks: in order, by position (a translation may reorder
// them), "%%" a percent sign, a blank without a value left as written.
TEST(Texto, FormataPreencheAsLacunas) {
  using platform::formata;
  EXPECT_EQ(formata("no answer from %s within %s ms", std::string("COM1"), 700), "no answer from COM1 within 700 ms");
  EXPECT_EQ(formata("%2$s antes de %1$s", "um", "dois"), "dois antes de um");
  EXPECT_EQ(formata("100%% de %s", "COM1"), "100% de COM1");
  EXPECT_EQ(formata("'%s' e %s", "a"), "'a' e %s");
  EXPECT_EQ(formata("%d %x %", 1), "%d %x %");  // only %s is a blank
  EXPECT_EQ(formata("%s", "%s%1$s"), "%s%1$s");   // a value is never read as a sentence
}
