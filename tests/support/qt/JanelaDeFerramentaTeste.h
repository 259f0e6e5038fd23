// The window of one of the two test tools as its tests drive it (`Janela` is
// the tool's TForm1): made anew for each test function over a fresh temporary
// folder and fake library log, its message boxes recorded, its controls found
// by name; and the steps both tools' tests take the same way, so that each
// test keeps only what it checks.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <initializer_list>
#include <memory>

#include "platform/qt/TraducaoQt.h"
#include "tests/support/qt/ApoioJanela.h"

namespace tests {

template <class Janela>
class JanelaDeFerramentaTeste {
 protected:
  // `titulo`: the message boxes' title the tool's main() hands over.
  explicit JanelaDeFerramentaTeste(QString titulo) : titulo(std::move(titulo)) {}

  const QString titulo;
  std::unique_ptr<Ambiente> ambiente;
  Gravador gravador;
  std::unique_ptr<Janela> janela;

  // As main() does: the window is Portuguese, whatever the tests' LANG.
  static void traduz() { platform::traduzJanelas(*qApp); }

  void abre() {
    ambiente = std::make_unique<Ambiente>();
    gravador.caixas.clear();
    gravador.aoMostrar = nullptr;
    janela = std::make_unique<Janela>(platform::Usuario{gravador, titulo});
    janela->show();
    QVERIFY(QTest::qWaitForWindowExposed(janela.get()));
  }
  void fecha() {
    janela.reset();
    ambiente.reset();
  }

  template <class T = QWidget>
  T* controle(const char* nome) {
    return tests::controle<T>(janela.get(), nome);
  }
  QLineEdit* campo(const char* nome) { return controle<QLineEdit>(nome); }
  void clica(const char* botao) { tests::clica(janela.get(), botao); }

  // Types a name into "Nome do arquivo:".
  void nomeDoArquivo(const QString& nome) { digita(campo("Edit3"), nome); }
  // Names PesoLido.txt in the test's folder as the weight output file; its path.
  QString nomeiaPesoLido() {
    const QString arquivo = ambiente->caminho(QStringLiteral("PesoLido.txt"));
    nomeDoArquivo(arquivo);
    return arquivo;
  }
  // "Ler Peso", the fake library answering `peso`.
  void lePeso(const QByteArray& peso) {
    qputenv("FAKE_GRAVEX_PESO", peso);
    clica("Button3");
  }

  // Size, least and largest size: three times the same on a window of fixed size.
  QList<QSize> tamanhos() const { return {janela->size(), janela->minimumSize(), janela->maximumSize()}; }
  // Which of close, minimise and maximise the window's frame offers.
  Qt::WindowFlags botoesDaMoldura() const {
    return janela->windowFlags() &
           (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
  }

  // The weight display: no frame, can be typed into, blue on the caption-text colour.
  static bool mostradorAzulSemBorda(const QLineEdit* mostrador) {
    const QPalette& p = mostrador->palette();
    return !mostrador->hasFrame() && !mostrador->isReadOnly() && p.color(QPalette::Text) == QColor(Qt::blue) &&
           p.color(QPalette::Base) == p.color(QPalette::HighlightedText);
  }

  // The table of controlesNoLugarComSuasFontes: a row per control, tagged
  // with its name; a null text is not compared.
  static void colunasDosControles() {
    QTest::addColumn<QRect>("geometria");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("negrito");
  }
  // The control of the current row: in `pai`, in its place, with its font and text.
  void confereControleDaLinha(const QWidget* pai) {
    QFETCH(QRect, geometria);
    QFETCH(QString, texto);
    QFETCH(int, pixels);
    QFETCH(bool, negrito);
    QWidget* c = controle(QTest::currentDataTag());
    QCOMPARE(c->parentWidget(), pai);
    QCOMPARE(c->geometry(), geometria);
    QCOMPARE(c->font().pixelSize(), pixels);
    QCOMPARE(c->font().bold(), negrito);
    if (!texto.isNull()) QCOMPARE(textoDe(c), texto);
  }
  static QString textoDe(QWidget* c) {
    if (auto* l = qobject_cast<QLabel*>(c)) return l->text();
    if (auto* b = qobject_cast<QPushButton*>(c)) return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(c)) return e->text();
    if (auto* x = qobject_cast<QComboBox*>(c)) return x->currentText();
    return QStringLiteral("<no text>");
  }

  // The library's weight in its own characters: UTF-8 where its bytes form
  // it, Windows-1252 otherwise.
  static void linhasDePesoEmOitoBits() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("mostrado");
    QTest::newRow("windows-1252") << QByteArray("12.3\xB0") << QString::fromUtf8("12.3°");
    QTest::newRow("utf-8") << QByteArray("12,3 kg \xC3\xA9") << QString::fromUtf8("12,3 kg é");
  }

  // The weight in the display, the fake library answering `peso`: whole,
  // its start in view; in the drawn 19-pixel type when it fits there, else
  // in a smaller one.
  static void linhasDePesoInteiro() {
    QTest::addColumn<QByteArray>("peso");
    QTest::addColumn<bool>("noTipoDesenhado");
    QTest::newRow("short") << QByteArray("1,5 kg") << true;
    QTest::newRow("negative, six digits") << QByteArray("-123.450 kg") << true;
    QTest::newRow("long") << QByteArray("-123456789.012 kg instável sobrecarga abaixo da faixa") << false;
  }
  void confereLinhaDePesoInteiro() {
    QFETCH(QByteArray, peso);
    QFETCH(bool, noTipoDesenhado);
    lePeso(peso);
    QLineEdit* mostrador = campo("Edit2");
    const QString texto = QString::fromUtf8(peso);
    QCOMPARE(mostrador->text(), texto);
    QVERIFY(QFontMetrics(mostrador->font(), mostrador).horizontalAdvance(texto) <= mostrador->contentsRect().width());
    mostrador->repaint();  // where a line edit scrolls its text
    QCOMPARE(mostrador->cursorPositionAt(QPoint(mostrador->contentsRect().left(), mostrador->height() / 2)), 0);
    if (noTipoDesenhado)
      QCOMPARE(mostrador->font().pixelSize(), 19);
    else
      QVERIFY(mostrador->font().pixelSize() < 19);
  }

  // Each library call with the cursor shown while it ran, and the cursor
  // shown with each box.
  struct Cursores {
    QStringList nasChamadas;
    QList<int> nasCaixas;
  };
  // Conectar, Ler Peso, Desconectar, then Conectar with the port's opening raising.
  Cursores cursoresDeUmaSessao() {
    CursorNasChamadas espia;
    Cursores vistos;
    gravador.aoMostrar = [&](const platform::Caixa&) { vistos.nasCaixas << cursorDaAplicacao(); };
    nomeiaPesoLido();
    clica("Button1");
    clica("Button3");
    clica("Button2");
    qputenv("FAKE_GRAVEX_LANCA", "_AbrePortaSerial");
    clica("Button1");
    gravador.aoMostrar = nullptr;
    vistos.nasChamadas = espia.chamadas();
    return vistos;
  }
  // The calls of each click, each with the busy cursor.
  static QStringList ocupadas(std::initializer_list<QStringList> cliques) {
    QStringList chamadas;
    for (const QStringList& clique : cliques)
      for (const QString& chamada : clique) chamadas << chamada + " " + QString::number(Qt::WaitCursor);
    return chamadas;
  }

  // The weight display of a window made anew under a dark theme whose
  // caption-text colour is dark: its type colour and its contrast.
  struct Mostrador {
    QColor texto;
    double contraste;
  };
  Mostrador mostradorNoTemaEscuro() {
    const QPalette original = QApplication::palette();
    janela.reset();
    QApplication::setPalette(paletaEscura(QColor(0x2b, 0x2b, 0x2b)));
    janela = std::make_unique<Janela>(platform::Usuario{gravador, titulo});
    const Mostrador mostrador{campo("Edit2")->palette().color(QPalette::Text), contrasteDoMostrador(campo("Edit2"))};
    QApplication::setPalette(original);
    return mostrador;
  }
};

}  // namespace tests
