// The send line's parser and the frames' two views: a table of what a
// technician types and the bytes it must give, or why not.
#include <gtest/gtest.h>

#include "bancada/Envio.h"

namespace {

using bancada::FormaDoEnvio;

struct Caso {
  const char* digitado;
  FormaDoEnvio forma;
  std::optional<std::string> bytes;  // none: refused
};

TEST(Envio, TextoEHexComoODigitado) {
  using namespace std::string_literals;
  const Caso casos[] = {
      {"", FormaDoEnvio::Texto, ""s},
      {"W\\r\\n", FormaDoEnvio::Texto, "W\r\n"s},
      {"\\x05", FormaDoEnvio::Texto, "\x05"s},
      {"\\x00T", FormaDoEnvio::Texto, "\0T"s},
      {"\\xFf\\t\\\\", FormaDoEnvio::Texto, "\xff\t\\"s},
      {"P 1", FormaDoEnvio::Texto, "P 1"s},
      {"\\q", FormaDoEnvio::Texto, std::nullopt},
      {"fim\\", FormaDoEnvio::Texto, std::nullopt},
      {"\\x5", FormaDoEnvio::Texto, std::nullopt},
      {"\\xg0", FormaDoEnvio::Texto, std::nullopt},
      {"05", FormaDoEnvio::Hex, "\x05"s},
      {"02 31 2E 03", FormaDoEnvio::Hex, "\x02\x31\x2e\x03"s},
      {"0231,2e:03", FormaDoEnvio::Hex, "\x02\x31\x2e\x03"s},
      {"00", FormaDoEnvio::Hex, "\0"s},
      {"5", FormaDoEnvio::Hex, std::nullopt},
      {"0 5", FormaDoEnvio::Hex, std::nullopt},
      {"zz", FormaDoEnvio::Hex, std::nullopt},
      {"\\x05", FormaDoEnvio::Hex, std::nullopt},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.digitado);
    std::string erro;
    const auto bytes = bancada::bytesDoEnvio(c.digitado, c.forma, erro);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(erro.empty(), c.bytes.has_value()) << erro;
  }
}

// What the frames view shows as text goes back into the send line as the
// same bytes, whatever they are.
TEST(Envio, OTextoMostradoVoltaAosMesmosBytes) {
  std::string todos;
  for (int b = 0; b < 256; ++b) todos += static_cast<char>(b);
  std::string erro;
  EXPECT_EQ(bancada::bytesDoEnvio(bancada::emTexto(todos), FormaDoEnvio::Texto, erro), todos) << erro;
  EXPECT_EQ(bancada::bytesDoEnvio(bancada::emHex(todos), FormaDoEnvio::Hex, erro), todos) << erro;
  EXPECT_EQ(bancada::emHex("\x02" "1\xff"), "02 31 ff");
  EXPECT_EQ(bancada::emTexto("\x02" "1.250kg\r\n"), "\\x021.250kg\\r\\n");
}

}  // namespace
