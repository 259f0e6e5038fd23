// The one rule for bytes shown on a terminal or written to a log, and its
// JSON form: each kind of byte sequence and how it comes out.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/Texto8Bits.h"
#include "platform/Visivel.h"

using platform::visivel;

TEST(Visivel, CadaSequenciaESuaFormaEscapada) {
  const struct {
    std::string_view entra, sai;
  } casos[] = {
      {"  12.345 kg", "  12.345 kg"},
      {"a\tb\r\n", "a\\x09b\\x0d\\x0a"},                        // C0, line end included
      {"\x1b[2J\x07", "\\x1b[2J\\x07"},                         // ESC, BEL
      {std::string_view("\0x", 2), "\\x00x"},
      {"\x7f", "\\x7f"},                                         // DEL
      {"\xc2\x9b" "31m", "\\u009b31m"},                          // C1 CSI in UTF-8
      {"\xc2\x80\xc2\x9f\xc2\xa0", "\\u0080\\u009f\xc2\xa0"},    // C1 ends before NBSP
      {"x\xe2\x80\xaey", "x\\u202ey"},                           // U+202E, right-to-left override
      {"\xe2\x80\xaa\xe2\x80\xad\xe2\x81\xa6\xe2\x81\xa9", "\\u202a\\u202d\\u2066\\u2069"},
      {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\u200e\\u200f\\u061c"},  // LRM, RLM, ALM
      {"\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa0", "\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa0"},  // ZWJ, NNBSP, WJ pass
      {"\xe9t\xe9", "\\xe9t\\xe9"},                              // Latin-1 bytes, not UTF-8
      {"\xff\xc3", "\\xff\\xc3"},                                // not UTF-8, cut short
      {"\xc0\xaf\xed\xa0\x80", "\\xc0\\xaf\\xed\\xa0\\x80"},     // overlong, surrogate
      {"peso: ±1,0 kg ✓ 😀", "peso: ±1,0 kg ✓ 😀"},
      {"\"\\", "\"\\"},                                          // printable ASCII as it is
  };
  for (const auto& c : casos) EXPECT_EQ(visivel(c.entra), c.sai) << c.sai;
}

TEST(Visivel, FimDeLinhaPedidoECaracteresAMais) {
  EXPECT_EQ(visivel("um\ndois\r\n\x1b", platform::FimDeLinha::Mantem), "um\ndois\\x0d\n\\x1b");
  // A log's quoted field: its quote and the escape's backslash too.
  EXPECT_EQ(visivel("/a\"b\\\xe2\x80\xae", platform::FimDeLinha::Escapa, "\"\\"), "/a\\x22b\\x5c\\u202e");
}

// An 8-bit frame read as Windows-1252: its undefined bytes become C1
// controls, which the rule escapes like any other; the rest reads as text.
TEST(Visivel, QuadroDeOitoBitsLidoComoWindows1252) {
  EXPECT_EQ(visivel(platform::paraUtf8("12.3\xb0 \x80\x9d\x81")), "12.3° €\\u009d\\u0081");
}

TEST(Visivel, JsonComOsMesmosValoresEBytesSeguros) {
  const std::string valor = "\xe2\x80\xae 1,0 kg \xc2\x9b\xc2\x9d\xc2\x9c é ✓ \x1b";
  const std::string json = nlohmann::json{{"weight", valor}}.dump();
  const std::string seguro = platform::jsonVisivel(json);
  EXPECT_EQ(seguro, R"({"weight":"\u202e 1,0 kg \u009b\u009d\u009c é ✓ \u001b"})");
  EXPECT_EQ(nlohmann::json::parse(seguro)["weight"], valor);
  // Ordinary text comes back byte for byte.
  const std::string comum = nlohmann::json{{"weight", "  12,5 kg ±é"}, {"port", "COM3"}}.dump();
  EXPECT_EQ(platform::jsonVisivel(comum), comum);
}
