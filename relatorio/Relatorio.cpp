/*
 * Draws the installation report of a verification run into an A4 PDF with Qt. escrevePdf hashes
 * the run's JSON, opens a QPdfWriter and hands it to Paginas. Paginas lays the text down line by
 * line, starts a new page when a line does not fit, and prints the hash and page number at the
 * foot of every page. The sections come in a fixed order: header, scale, connection, the two
 * rounds, tare and zero, frames, and verdict. AmbienteGrafico supplies the QGuiApplication that
 * Qt's fonts and painting need.
 */
#include "relatorio/Relatorio.h"

#include <openssl/evp.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

#include <cstdlib>
#include <vector>

#include "platform/Traducao.h"

namespace relatorio {

// Gives the digest as 64 lower-case hex digits, the same text the footer prints.
std::string sha256(std::string_view bytes) {
  unsigned char resumo[EVP_MAX_MD_SIZE];
  unsigned int tamanho = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), resumo, &tamanho, EVP_sha256(), nullptr) != 1)
    throw RelatorioFalhou(_("SHA-256 could not be computed"));
  static const char digitos[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < tamanho; ++i) {
    hex += digitos[resumo[i] >> 4];
    hex += digitos[resumo[i] & 15];
  }
  return hex;
}

AmbienteGrafico::AmbienteGrafico() {
  // An application that already exists is reused, and in that case none is owned here.
  if (QGuiApplication::instance() != nullptr) return;
  // Without a display the report is drawn all the same.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // These are static because QGuiApplication keeps references to argc and argv for its whole life.
  static int argc = 1;
  static char nome[] = "gravex";
  static char* argv[] = {nome, nullptr};
  aplicacao_ = std::make_unique<QGuiApplication>(argc, argv);
}

AmbienteGrafico::~AmbienteGrafico() = default;

namespace {

using verificacao::Decimal;
using verificacao::Medicao;
using verificacao::Rodada;

QString q(const std::string& texto) { return QString::fromStdString(texto); }

// An empty unit leaves no trailing space.
std::string comUnidade(const Decimal& d, const std::string& unidade) {
  return protocolos::textoDoDecimal(d) + (unidade.empty() ? "" : " " + unidade);
}

std::string veredito(bool aprovado) { return aprovado ? _("PASS") : _("FAIL"); }

// The pages as they are drawn: a line at a time from the top, a new page
// when the next line does not fit, the file's hash at the foot of each.
class Paginas {
 public:
  Paginas(QPdfWriter& escritor, std::string hash) : escritor_(escritor), hash_(std::move(hash)) {
    // The message is empty because escrevePdf replaces it with one that names the file.
    if (!pintor_.begin(&escritor_)) throw RelatorioFalhou("");
    normal_ = QFont("DejaVu Sans", 9);
    negrito_ = QFont("DejaVu Sans", 9, QFont::Bold);
    titulo_ = QFont("DejaVu Sans", 15, QFont::Bold);
    pequena_ = QFont("DejaVu Sans Mono", 7);
    // No ligatures ("fi" as one glyph): the PDF's text must read back letter
    // for letter.
    for (QFont* f : {&normal_, &negrito_, &titulo_, &pequena_}) f->setStyleStrategy(QFont::PreferNoShaping);
    // altura_ is the normal font's line step in the writer's device units (300 per inch here), and
    // every layout step counts in it.
    altura_ = QFontMetrics(normal_, &escritor_).lineSpacing();
    // The first page's footer is drawn here; cabe draws the footer of each later page.
    rodape();
  }

  void termina() { pintor_.end(); }

  void titulo(const std::string& texto) {
    const int h = QFontMetrics(titulo_, &escritor_).lineSpacing();
    // Room for twice the title's height is asked for, so a title is not left alone at the foot of
    // a page.
    cabe(h * 2);
    pintor_.setFont(titulo_);
    pintor_.drawText(QRect(0, y_, largura(), h), Qt::AlignLeft, q(texto));
    y_ += h + altura_ / 2;
  }

  void secao(const std::string& texto) {
    // Room for three lines keeps a section heading and its rule together with at least one line
    // under them.
    cabe(altura_ * 3);
    y_ += altura_ / 2;
    pintor_.setFont(negrito_);
    pintor_.drawText(QRect(0, y_, largura(), altura_), Qt::AlignLeft, q(texto));
    y_ += altura_;
    pintor_.drawLine(0, y_, largura(), y_);
    y_ += altura_ / 4;
  }

  void campo(const std::string& nome, const std::string& valor) {
    cabe(altura_);
    pintor_.setFont(negrito_);
    // Names take the left quarter of the width and values take the other three quarters.
    pintor_.drawText(QRect(0, y_, largura() / 4, altura_), Qt::AlignLeft, q(nome));
    pintor_.setFont(normal_);
    pintor_.drawText(QRect(largura() / 4, y_, largura() * 3 / 4, altura_), Qt::AlignLeft, q(valor));
    y_ += altura_;
  }

  // One row of a table: the columns' widths in parts of the page.
  void linha(const std::vector<std::string>& celulas, const std::vector<int>& partes, bool cabecalho = false) {
    cabe(altura_);
    pintor_.setFont(cabecalho ? negrito_ : normal_);
    int soma = 0, total = 0;
    for (int p : partes) total += p;
    // Cells without a width, and widths without a cell, are left out.
    for (std::size_t i = 0; i < celulas.size() && i < partes.size(); ++i) {
      // Columns are placed by running sums of parts: with {30,14,14,14,14,14} (total 100), the
      // second column starts at 30% of the width and spans 14%.
      const int x = largura() * soma / total, w = largura() * partes[i] / total;
      // The first column is left-aligned and the rest are right-aligned.
      pintor_.drawText(QRect(x, y_, w, altura_), i == 0 ? Qt::AlignLeft : Qt::AlignRight, q(celulas[i]));
      soma += partes[i];
    }
    y_ += altura_;
  }

  void texto(const std::string& t, bool mono = false) {
    const QFont& f = mono ? pequena_ : normal_;
    const int h = QFontMetrics(f, &escritor_).lineSpacing();
    cabe(h);
    pintor_.setFont(f);
    pintor_.drawText(QRect(0, y_, largura(), h), Qt::AlignLeft, q(t));
    y_ += h;
  }

 private:
  int largura() const { return escritor_.width(); }
  // Three normal lines are kept free at the bottom for the footer.
  int fundo() const { return escritor_.height() - altura_ * 3; }

  void cabe(int altura) {
    if (y_ + altura <= fundo()) return;
    escritor_.newPage();
    ++pagina_;
    // Each new page begins at the top and gets its footer at once.
    y_ = 0;
    rodape();
  }

  void rodape() {
    pintor_.setFont(pequena_);
    const int h = QFontMetrics(pequena_, &escritor_).lineSpacing();
    // The footer sits two small lines above the bottom, with the hash on the first line and the
    // page number right-aligned on the second.
    const int y = escritor_.height() - h * 2;
    pintor_.drawLine(0, y - h / 4, largura(), y - h / 4);
    pintor_.drawText(QRect(0, y, largura(), h), Qt::AlignLeft,
                     q(platform::formata(_("SHA-256 of the run's JSON: %s"), hash_)));
    pintor_.drawText(QRect(0, y + h, largura(), h), Qt::AlignRight, q(platform::formata(_("page %s"), pagina_)));
  }

  QPdfWriter& escritor_;
  std::string hash_;
  QPainter pintor_;
  QFont normal_, negrito_, titulo_, pequena_;
  int altura_ = 0;
  int y_ = 0;
  int pagina_ = 1;
};

// A round that was not made gets only its heading and "not made".
void rodada(Paginas& p, const std::string& titulo, const std::optional<Rodada>& r, const std::string& unidade) {
  p.secao(titulo);
  if (!r) {
    p.texto(_("not made"));
    return;
  }
  const std::vector<int> partes{30, 14, 14, 14, 14, 14};
  p.linha({_("Test"), _("Load"), _("Reading"), _("Error"), _("Limit (±)"), _("Verdict")}, partes, true);
  for (const Medicao& m : r->medicoes) {
    p.linha({verificacao::descricaoDoPonto(m.ponto), comUnidade(m.ponto.carga, unidade),
             m.leitura ? comUnidade(*m.leitura, unidade) : std::string(_("no reading")),
             m.leitura ? protocolos::textoDoDecimal(m.erro) : std::string("-"), protocolos::textoDoDecimal(m.limite),
             veredito(m.aprovada)},
            partes);
    // The reason a point has no reading is written under its row, indented.
    if (!m.leitura && !m.motivo.empty()) p.texto("    " + m.motivo);
  }
  // Repeatability is printed only when the round has a value for it.
  if (r->amplitudeDaRepetibilidade)
    p.texto(platform::formata(_("Repeatability: largest difference %s"),
                              comUnidade(*r->amplitudeDaRepetibilidade, unidade)));
  p.campo(_("Result"), veredito(r->aprovada));
}

std::string ocasiao(verificacao::Ocasiao o) {
  return o == verificacao::Ocasiao::Inicial ? _("initial verification") : _("in service");
}

}  // namespace

void escrevePdf(const verificacao::Ensaio& e, std::string_view json, const std::filesystem::path& destino) {
  // The hash covers the JSON text exactly as passed, so any change to that text no longer matches
  // the printed footer.
  const std::string hash = sha256(json);
  QPdfWriter escritor(QString::fromStdString(destino.string()));
  escritor.setPageSize(QPageSize(QPageSize::A4));
  escritor.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
  escritor.setResolution(300);
  escritor.setTitle(q(_("Installation report")));
  escritor.setCreator(QStringLiteral("GravexMerak"));
  std::optional<Paginas> p;
  // Only a failure to start painting becomes a message naming the destination; later failures
  // propagate as they were thrown.
  try {
    p.emplace(escritor, hash);
  } catch (const RelatorioFalhou&) {
    throw RelatorioFalhou(platform::formata(_("%s: the report cannot be written"), destino.string()));
  }
  const verificacao::Instrumento& i = e.instrumento;
  p->titulo(_("Installation report"));
  p->campo(_("Site"), e.estabelecimento);
  p->campo(_("Date"), e.data);
  p->campo(_("Technician"), e.tecnico);

  p->secao(_("Scale"));
  p->campo(_("Name"), i.nome);
  p->campo(_("Place"), i.local);
  p->campo(_("Make"), i.fabricante);
  p->campo(_("Model"), i.modelo);
  p->campo(_("Serial number"), i.numeroDeSerie);
  p->campo(_("Accuracy class"), verificacao::nomeDaClasse(i.classe));
  p->campo(_("Max / Min / e"), comUnidade(i.maximo, i.unidade) + " / " + comUnidade(i.minimo, i.unidade) + " / " +
                                   comUnidade(i.e, i.unidade));
  p->campo(_("Verification"), ocasiao(e.ocasiao));

  p->secao(_("Connection"));
  p->campo(_("Port"), e.porta);
  p->campo(_("Mapping line"), e.mapeamento);
  p->campo(_("Detection"), e.deteccao);

  rodada(*p, _("As found"), e.comoEncontrada, i.unidade);
  rodada(*p, _("As left"), e.comoDeixada, i.unidade);

  p->secao(_("Tare and zero"));
  if (e.comandos.empty()) p->texto(_("not tried"));
  for (const verificacao::ChecagemDeComando& c : e.comandos)
    p->campo(c.comando, (c.aceito ? std::string(_("accepted")) : std::string(_("refused"))) +
                            (c.detalhe.empty() ? "" : " (" + c.detalhe + ")"));

  p->secao(_("Frames"));
  p->texto(platform::formata(_("%s frames read; the whole log is in the run's JSON."), e.quadros.size()));
  // The first and last few: enough to see the scale's frames on paper.
  constexpr std::size_t kPonta = 5;
  for (std::size_t n = 0; n < e.quadros.size(); ++n) {
    // With more than ten frames, the first five are followed by "..." and a jump to the last five:
    // 12 frames print 0 to 4 and 7 to 11, while ten or fewer print all.
    if (n == kPonta && e.quadros.size() > 2 * kPonta) {
      p->texto("...", true);
      n = e.quadros.size() - kPonta;
    }
    const verificacao::QuadroRegistrado& f = e.quadros[n];
    // Frame text longer than 64 characters is cut there and marked with "...".
    std::string bytes = f.bytes.size() > 64 ? f.bytes.substr(0, 64) + "..." : f.bytes;
    p->texto(f.hora + "  " + bytes + "  " + f.peso, true);
  }

  p->secao(_("Verdict"));
  p->texto(verificacao::ensaioAprovado(e) ? _("The scale PASSED verification.") : _("The scale FAILED verification."));
  // Ending the painter finishes the file, so nothing can be drawn after it.
  p->termina();
}

}  // namespace relatorio
