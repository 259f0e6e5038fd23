// Every text marked _() or N_() in the source has a translation in each
// catalog: a new text without one, or a changed one whose translation went
// stale, fails here rather than showing English to a Portuguese reader; and
// each catalog holds nothing else: no obsolete "#~" entry, no translation of
// a text the source no longer has.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/PastaTemporaria.h"
#include "tests/support/Processo.h"

namespace {

std::vector<std::string> linhas(const std::string& texto) {
  std::vector<std::string> v;
  std::istringstream entrada(texto);
  for (std::string l; std::getline(entrada, l);)
    if (!l.empty()) v.push_back(l);
  return v;
}

TEST(Catalogo, CadaTextoMarcadoTemTraducao) {
  tests::PastaTemporaria pasta;
  const auto modelo = (pasta / "gravexmerak.pot").string();
  std::vector<std::string> args = linhas(GRAVEX_XGETTEXT_OPCOES);
  args.insert(args.end(), {"--directory=" GRAVEX_SOURCE_DIR, "-o", modelo});
  for (const auto& fonte : linhas(GRAVEX_FONTES_TRADUZIDAS)) args.push_back(fonte);
  tests::Processo xgettext(GRAVEX_XGETTEXT, args);
  xgettext.restoDaSaida();
  ASSERT_EQ(xgettext.espera(), 0) << xgettext.erros();

  for (const auto& idioma : linhas(GRAVEX_IDIOMAS)) {
    SCOPED_TRACE(idioma);
    // msgcmp counts an untranslated or fuzzy entry as missing.
    tests::Processo msgcmp(GRAVEX_MSGCMP, {std::string(GRAVEX_SOURCE_DIR) + "/po/" + idioma + ".po", modelo});
    msgcmp.restoDaSaida();
    EXPECT_EQ(msgcmp.espera(), 0) << msgcmp.erros();

    // Merged with the texts of today's source, an entry the source lacks
    // comes out obsolete ("#~").
    const auto juntos = (pasta / (idioma + ".po")).string();
    tests::Processo msgmerge(GRAVEX_MSGMERGE, {"--quiet", "--no-fuzzy-matching", "-o", juntos,
                                              std::string(GRAVEX_SOURCE_DIR) + "/po/" + idioma + ".po", modelo});
    msgmerge.restoDaSaida();
    ASSERT_EQ(msgmerge.espera(), 0) << msgmerge.erros();
    std::vector<std::string> sobras;
    for (const auto& l : linhas(tests::leArquivo(juntos)))
      if (l.rfind("#~ msgid ", 0) == 0) sobras.push_back(l);
    EXPECT_EQ(sobras, std::vector<std::string>{});
  }
}

}  // namespace
