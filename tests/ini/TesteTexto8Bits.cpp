// The 8-bit text rule of the settings file: valid UTF-8 is UTF-8, anything
// else Windows-1252, and a text goes back out in the form it came in.
#include <gtest/gtest.h>

#include <string>

#include "platform/Texto8Bits.h"

namespace {

using platform::Forma8Bits;

struct Caso {
  const char* nome;
  std::string bytes;
  std::string utf8;
  Forma8Bits forma;
};

void PrintTo(const Caso& c, std::ostream* os) { *os << c.nome; }

const Caso kCasos[] = {
    {"Ascii", "http://h/x", "http://h/x", Forma8Bits::Utf8},
    {"Utf8", "a\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80", Forma8Bits::Utf8},
    {"CedilhaWindows1252", "a\xE7", "a\xC3\xA7", Forma8Bits::Windows1252},
    {"FaixaDe80a9F", "\x80\x9F", "\xE2\x82\xAC\xC5\xB8", Forma8Bits::Windows1252},
    {"IndefinidosViramControles", "\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D",
     Forma8Bits::Windows1252},
    {"FormaLongaNaoEUtf8", "\xC0\x80", "\xC3\x80\xE2\x82\xAC", Forma8Bits::Windows1252},
    {"SurrogateNaoEUtf8", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC", Forma8Bits::Windows1252},
    {"AlemDe10FFFFNaoEUtf8", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC", Forma8Bits::Windows1252},
    {"SequenciaCortadaNaoEUtf8", "x\xC3", "x\xC3\x83", Forma8Bits::Windows1252},
};

class Texto8Bits : public ::testing::TestWithParam<Caso> {};

TEST_P(Texto8Bits, LidoEDevolvidoNaMesmaForma) {
  const Caso& c = GetParam();
  const auto texto = platform::decodifica8Bits(c.bytes);
  EXPECT_EQ(texto.utf8, c.utf8);
  EXPECT_EQ(texto.forma, c.forma);
  EXPECT_EQ(platform::codifica8Bits(texto.utf8, texto.forma), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Regra, Texto8Bits, ::testing::ValuesIn(kCasos),
                         [](const auto& info) { return std::string(info.param.nome); });

// A character Windows-1252 has no byte for keeps the whole text in UTF-8.
TEST(Texto8BitsForaDo1252, FicaEmUtf8) {
  const std::string texto = "a\xC3\xA7\xE2\x86\x92";  // "aç→"
  EXPECT_EQ(platform::utf8ParaWindows1252(texto), std::nullopt);
  EXPECT_EQ(platform::codifica8Bits(texto, Forma8Bits::Windows1252), texto);
}

}  // namespace
