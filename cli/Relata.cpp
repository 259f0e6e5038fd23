// gravex report: the installation report's PDF from a verification run's
// JSON, with the JSON's SHA-256 on every page. No display needed.
#include <CLI/CLI.hpp>

#include <fstream>
#include <ostream>
#include <sstream>

#include "cli/Comando.h"
#include "cli/Opcoes.h"
#include "platform/Traducao.h"
#include "relatorio/Relatorio.h"
#include "verificacao/ArquivoDoEnsaio.h"

namespace cli {

namespace {

// A run's JSON is small; anything far larger is not one.
constexpr std::size_t kMaiorEnsaio = 64 * 1024 * 1024;

// One class for gravex report. executa reads palavras_.lista.front(), so it relies on confere
// having rejected an empty list before it runs.
class ComandoRelata : public Comando {
 public:
  explicit ComandoRelata(CLI::App& app) : nome_(nomeDoComando(app)) {
    descreve(app, _("gravex report RUN.json [--output FILE]"),
             _("Writes the installation report of a verification run (gravex verify) as a\n"
               "PDF: the scale, the site, each test point with its verdict, as found and as\n"
               "left, and the SHA-256 of RUN.json on every page, so that a printed report\n"
               "can be matched to its file (sha256sum RUN.json). In the language of the\n"
               "messages (LANG). A malformed RUN.json: what is wrong on standard error,\n"
               "exit code 1.\n"));
    opcao(app, "--output", saida_, _("FILE"), _("the PDF (default RUN.pdf beside RUN.json)"));
    palavras_.acrescenta(app);
  }

  void confere() override {
    // Exactly one word is accepted: none is refused here, and two or more are refused by
    // semMaisQue.
    if (palavras_.lista.empty()) throw UsoErrado(nome_, _("give the run's JSON file"));
    palavras_.semMaisQue(nome_, 1);
  }

  int executa(const Saida& s) override {
    const std::filesystem::path json = palavras_.lista.front();
    std::ifstream arquivo(json, std::ios::binary);
    if (!arquivo) {
      s.erros << "gravex: " << platform::formata(_("%s: cannot be read"), json.string()) << '\n';
      return 1;
    }
    // The buffer holds one byte more than the limit. A file of exactly kMaiorEnsaio bytes fits,
    // and one byte more shows the file is too large without reading all of it. gcount then trims
    // the buffer, so a 2048-byte file leaves texto at 2048.
    std::string texto(kMaiorEnsaio + 1, '\0');
    arquivo.read(texto.data(), static_cast<std::streamsize>(texto.size()));
    texto.resize(static_cast<std::size_t>(arquivo.gcount()));
    if (texto.size() > kMaiorEnsaio) {
      s.erros << "gravex: " << platform::formata(_("%s: too large for a verification run"), json.string()) << '\n';
      return 1;
    }
    verificacao::Ensaio ensaio;
    try {
      // The run is parsed from the same bytes that are hashed below. A parse failure names the
      // file and the parser's reason and returns 1, before any PDF is written.
      ensaio = verificacao::ensaioDoTexto(texto);
    } catch (const verificacao::EnsaioIlegivel& e) {
      s.erros << "gravex: " << platform::formata(_("%s is not a verification run: %s"), json.string(), e.what())
              << '\n';
      return 1;
    }
    // Without --output the PDF goes beside the JSON. runs/a.json gives runs/a.pdf, and a name
    // without an extension, runs/a, also gives runs/a.pdf.
    std::filesystem::path pdf = saida_ ? std::filesystem::path(*saida_) : std::filesystem::path(json).replace_extension(".pdf");
    relatorio::AmbienteGrafico ambiente;
    relatorio::escrevePdf(ensaio, texto, pdf);
    // The SHA-256 is taken of texto, the file's bytes read in binary mode. It therefore matches
    // sha256sum of the file, not of a re-serialised Ensaio.
    s.saida << platform::formata(_("%s written; SHA-256 of %s: %s"), pdf.string(), json.string(),
                                 relatorio::sha256(texto))
            << '\n';
    return 0;
  }

 private:
  std::string nome_;
  std::optional<std::string> saida_;
  Palavras palavras_;
};

}  // namespace

std::unique_ptr<Comando> criaRelata(CLI::App& app) { return std::make_unique<ComandoRelata>(app); }

}  // namespace cli
