// GravexMerak's window: start state, layout, the "Ler Peso" common steps and
// the Local reading, driven with real key presses and clicks against the
// recording fake scale library.
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <dlfcn.h>
#include <memory>

#include "tests/support/qt/GravadorDeCaixas.h"
#include "tester/Principal.h"
#include "platform/qt/TraducaoQt.h"
#include "platform/Traducao.h"

namespace {

// Builds the folder of one fake library variant, e.g. "completa" gives GRAVEX_FAKES_DIR +
// "/completa"; funcaoAusente asks for folders such as "sem_Gravex".
QString pastaFalsa(const char* variante) { return QString(GRAVEX_FAKES_DIR) + "/" + variante; }

}  // namespace

// Unlike the other window tests, it keeps a single temporary folder for the whole run, so the
// settings folder and the call log outlive each test function and init has to clear the log
// itself.
class TestePrincipal : public QObject {
  Q_OBJECT

 private:
  // One folder for every test function: a settings file written by an earlier pick can still be
  // there when a later test opens the window.
  QTemporaryDir temporario;
  // Records each message box instead of showing it; aoMostrar, when set, runs at the moment a box
  // is shown, while the window is still inside the click.
  GravadorDeCaixas gravador;
  std::unique_ptr<TFormPrincipal> janela;

  QComboBox* lista(const char* nome) { return janela->findChild<QComboBox*>(nome); }
  QLabel* peso() { return janela->findChild<QLabel*>("StaticTextPesoLido"); }
  QPushButton* botao() { return janela->findChild<QPushButton*>("BitBtnLerPeso"); }
  QString arquivoLog() const { return temporario.filePath("chamadas.log"); }

  // One entry per logged library call. An absent log gives an empty list, which is how "nothing
  // was called" is checked after init or a test removes the file; SkipEmptyParts drops the empty
  // piece after the final newline.
  QStringList chamadas() {
    QFile f(arquivoLog());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }

  // The window gets the box recorder with its title, the folder to load the scale library from and
  // the settings folder; waiting for exposure makes sure later key presses and clicks reach it.
  void abre(const QString& pastaBiblioteca) {
    janela = std::make_unique<TFormPrincipal>(AmbienteTestador{
        {gravador, "Gravexmerak"}, pastaBiblioteca.toStdString(),
        temporario.filePath("config").toStdString()});
    janela->show();
    QVERIFY(QTest::qWaitForWindowExposed(janela.get()));
  }

  // Picks a row the way a user does: focus on the list, Home, then Down.
  void escolhe(QComboBox* l, int linha) {
    // Focus first, so the keys go to this list and not to whatever had focus.
    l->setFocus();
    // Home first makes the result independent of the row the list started on, which may come from
    // a settings file left by an earlier test; row 0 is then only Home.
    QTest::keyClick(l, Qt::Key_Home);
    for (int i = 0; i < linha; ++i) QTest::keyClick(l, Qt::Key_Down);
    // Confirms the arrow keys really landed on the row.
    QCOMPARE(l->currentIndex(), linha);
  }

  // Port, model, mode in that order; each pick is a real key-driven change, as a user would make
  // it.
  void escolheTudo(int porta, int modelo, int modo) {
    escolhe(lista("ComboBoxPortaSerial"), porta);
    escolhe(lista("ComboBoxModeloBalanca"), modelo);
    escolhe(lista("ComboBoxModoOperacao"), modo);
  }

  void clica() { QTest::mouseClick(botao(), Qt::LeftButton); }

 private slots:
  // As main() does: the window is Portuguese, whatever the tests' LANG.
  void initTestCase() { platform::traduzJanelas(*qApp); }

  // Qt's own texts and ours read Portuguese in the windows, though the tests
  // run in English.
  void textosDoQtENossosEmPortugues() {
    // Built but never shown, only to read the texts Qt's own translation gives its standard
    // buttons.
    QDialogButtonBox botoes(QDialogButtonBox::Cancel | QDialogButtonBox::Yes);
    QCOMPARE(botoes.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancelar"));
    // The mnemonic marker is removed before comparing, as the translation may place it anywhere in
    // the word.
    QCOMPARE(botoes.button(QDialogButtonBox::Yes)->text().remove('&'), QStringLiteral("Sim"));
    QCOMPARE(QString::fromUtf8(_("Unknown failure in the scale library")),
             QStringLiteral("Falha desconhecida na biblioteca de balança"));
  }

  // The fake library is steered by environment variables; clearing them sets back its default
  // answer and no forced failure, and removing the log leaves only this test's calls in it.
  void init() {
    QVERIFY(temporario.isValid());
    QFile::remove(arquivoLog());
    qputenv("FAKE_GRAVEX_LOG", arquivoLog().toLocal8Bit());
    qunsetenv("FAKE_GRAVEX_PESO");
    qunsetenv("FAKE_GRAVEX_ABRE");
    qunsetenv("FAKE_GRAVEX_LANCA");
    gravador.caixas.clear();
  }
  // A fresh window for each test; the recorder and the folder are kept.
  void cleanup() { janela.reset(); }

  void estadoInicial() {
    abre(pastaFalsa("completa"));
    QCOMPARE(janela->windowTitle(),
             QString("GravexMerak 1.40 - Testador de Comunicação Local e Remota para Balanças Merak"));
    QCOMPARE(lista("ComboBoxConexao")->currentText(), QString("Local"));
    QVERIFY(!janela->findChild<QLineEdit*>("EditURL")->isEnabled());
    QVERIFY(botao()->isEnabled());
    QCOMPARE(peso()->text(), QString());
    // Nothing is clicked first, so the connection list must hold the focus when the window opens.
    QCOMPARE(QApplication::focusWidget(), lista("ComboBoxConexao"));
    // A single 32×32 image in the window icon.
    QCOMPARE(janela->windowIcon().availableSizes(), QList<QSize>{QSize(32, 32)});

    const QStringList modelos = {"MERAK 20 ou 21", "MERAK 8", "MERAK 24 ou TDK VOX", "LS VOX",
                                 "KS VOX L",       "KS VOX 1", "MERAK D"};
    const QStringList modos = {"Computador requisita", "Pressionar tecla  \" I \""};
    const QStringList conexoes = {"Local", "Remota"};
    auto linhas = [](QComboBox* l) {
      QStringList r;
      for (int i = 0; i < l->count(); ++i) r << l->itemText(i);
      return r;
    };
    QCOMPARE(linhas(lista("ComboBoxConexao")), conexoes);
    QCOMPARE(linhas(lista("ComboBoxModeloBalanca")), modelos);
    QCOMPARE(linhas(lista("ComboBoxModoOperacao")), modos);
    // Ports run from row 0 to row 7, so the last, COM8, sits at index 7.
    QCOMPARE(lista("ComboBoxPortaSerial")->count(), 8);
    QCOMPARE(lista("ComboBoxPortaSerial")->itemText(7), QString("COM8"));
    for (const char* nome : {"ComboBoxConexao", "ComboBoxPortaSerial", "ComboBoxModeloBalanca",
                             "ComboBoxModoOperacao"}) {
      QVERIFY(!lista(nome)->isEditable());
      // Every list's drop-down rows are 13 pixels high.
      QCOMPARE(lista(nome)->view()->sizeHintForRow(0), 13);
    }

    // Window flags: close box and system menu only.
    const auto flags = janela->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    // Weight display: Courier New, pure blue, sunken, centred, 40 points.
    QCOMPARE(peso()->font().family(), QString("Courier New"));
    // 40 points is the size for models 0 to 2; a reading may change it (see
    // tamanhoDoTipoACadaClique).
    QCOMPARE(peso()->font().pointSize(), 40);
    QCOMPARE(peso()->frameShadow(), QFrame::Sunken);
    QVERIFY(peso()->alignment() & Qt::AlignHCenter);
    QCOMPARE(peso()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QCOMPARE(peso()->focusPolicy(), Qt::NoFocus);
  }

  // The face of the window is the button-face colour, also where a style
  // gives windows another one.
  void fundoDaCorDeBotao() {
    // Window and Button get different colours, so the comparison tells which one the window took.
    const QPalette original = QApplication::palette();
    QPalette outra = original;
    outra.setColor(QPalette::Window, Qt::red);
    outra.setColor(QPalette::Button, Qt::green);
    QApplication::setPalette(outra);
    abre(pastaFalsa("completa"));
    const QColor fundo = janela->palette().color(QPalette::Window);
    janela.reset();
    // The palette is restored before the comparison, so a failing QCOMPARE, which returns at once,
    // cannot leave red and green for later tests.
    QApplication::setPalette(original);
    QCOMPARE(fundo, QColor(Qt::green));
  }

  void geometriaEResize() {
    abre(pastaFalsa("completa"));
    // Each rectangle is x, y, width, height as geometry() reports it, relative to the control's
    // parent.
    const QList<QPair<const char*, QRect>> esperado = {
        {"PanelComunicacao", {8, 8, 641, 177}},       {"LabelConexao", {7, 13, 45, 13}},
        {"ComboBoxConexao", {68, 9, 64, 21}},         {"LabelURL", {145, 13, 25, 13}},
        {"EditURL", {174, 9, 458, 21}},               {"LabelPortaSerial", {7, 45, 57, 13}},
        {"ComboBoxPortaSerial", {68, 41, 64, 21}},    {"LabelModeloBalanca", {145, 45, 95, 13}},
        {"ComboBoxModeloBalanca", {244, 41, 148, 21}}, {"LabelModoOperacao", {405, 45, 95, 13}},
        {"ComboBoxModoOperacao", {505, 41, 127, 21}}, {"StaticTextPesoLido", {8, 73, 624, 61}},
        {"BitBtnLerPeso", {292, 143, 57, 25}},
    };
    // Labels may grow with the font; every other control must match its rectangle exactly.
    auto confere = [&] {
      for (const auto& [nome, retangulo] : esperado) {
        const QWidget* controle = janela->findChild<QWidget*>(nome);
        if (QByteArray(nome).startsWith("Label")) {
          // Labels keep their place and grow to their text if the font needs it.
          QCOMPARE(controle->pos(), retangulo.topLeft());
          QCOMPARE(controle->height(), retangulo.height());
          QVERIFY(controle->width() >= retangulo.width());
        } else {
          QCOMPARE(controle->geometry(), retangulo);
        }
      }
    };
    confere();
    // The client area holds the panel with its margins.
    QVERIFY(janela->width() >= 649 && janela->height() >= 185);
    // Growing and then shrinking the window must leave every control where it was: the layout is
    // fixed, not stretched.
    janela->resize(900, 500);
    confere();
    janela->resize(300, 120);
    confere();
  }

  void ordemDeTabulacao() {
    abre(pastaFalsa("completa"));
    auto segue = [&](const char* esperado) {
      // Tab goes to whatever holds the focus; the chain starts from the connection list, which has
      // it at opening.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget()->objectName(), QString(esperado));
    };
    // The URL field is skipped while disabled (Local mode).
    segue("ComboBoxPortaSerial");
    segue("ComboBoxModeloBalanca");
    segue("ComboBoxModoOperacao");
    segue("BitBtnLerPeso");
    segue("ComboBoxConexao");
    // In Remote mode the URL field takes its turn.
    escolhe(lista("ComboBoxConexao"), 1);
    segue("EditURL");
    segue("ComboBoxPortaSerial");
  }

  // Return or Enter presses the focused button.
  void tecladoPressionaOBotao() {
    // Both key presses each perform a full reading.
    abre(pastaFalsa("completa"));
    escolheTudo(0, 0, 0);
    for (const Qt::Key tecla : {Qt::Key_Return, Qt::Key_Enter}) {
      botao()->setFocus();
      QTest::keyClick(botao(), tecla);
    }
    QCOMPARE(peso()->text(), QString("1,234 kg"));
    // Two readings of five calls each (model, mode, open, weight, close) give ten log lines.
    QCOMPARE(chamadas().size(), 10);
  }

  // Seven models; models 3 to 6 are shown at 10 points and 0 to 2 at 40.
  void tamanhoDoTipoACadaClique_data() {
    QTest::addColumn<int>("modelo");
    QTest::addColumn<int>("pontos");
    for (int m = 0; m < 7; ++m)
      QTest::addRow("modelo %d", m) << m << (m >= 3 ? 10 : 40);
  }
  void tamanhoDoTipoACadaClique() {
    QFETCH(int, modelo);
    QFETCH(int, pontos);
    abre(pastaFalsa("completa"));
    escolheTudo(0, modelo, 0);
    clica();
    QCOMPARE(peso()->font().pointSize(), pontos);
    QCOMPARE(peso()->text(), QString("1,234 kg"));
  }

  // The weight is never cut: a text too wide for the display in the model's
  // type is shown whole in a smaller one; one that fits keeps that type.
  void pesoInteiroNoMostrador_data() {
    QTest::addColumn<int>("modelo");
    QTest::addColumn<QByteArray>("peso");
    QTest::addColumn<bool>("noTipoDoModelo");
    QTest::newRow("short") << 0 << QByteArray("1,234 kg") << true;
    QTest::newRow("negative, six digits") << 0 << QByteArray("-123.450 kg") << true;
    QTest::newRow("negative with its words") << 0 << QByteArray("-123.450 kg peso negativo") << false;
    // "-123456789.012 kg " is 18 characters, so six copies make 108: too wide even at the model's
    // small type.
    QTest::newRow("long, small type") << 4 << QByteArray("-123456789.012 kg ").repeated(6) << false;
  }
  void pesoInteiroNoMostrador() {
    QFETCH(int, modelo);
    QFETCH(QByteArray, peso);
    QFETCH(bool, noTipoDoModelo);
    qputenv("FAKE_GRAVEX_PESO", peso);
    abre(pastaFalsa("completa"));
    escolheTudo(0, modelo, 0);
    clica();
    const QString texto = QString::fromUtf8(peso);
    QCOMPARE(this->peso()->text(), texto);
    // The whole text must fit within the label's contents, measured in the font it was actually
    // given.
    QVERIFY(QFontMetrics(this->peso()->font(), this->peso()).horizontalAdvance(texto) <=
            this->peso()->contentsRect().width());
    const int pontos = modelo >= 3 ? 10 : 40;
    if (noTipoDoModelo)
      QCOMPARE(this->peso()->font().pointSize(), pontos);
    else
      QVERIFY(this->peso()->font().pointSize() < pontos);
  }

  void tamanhoMudaTambemQuandoALeituraNadaFaz() {
    abre(pastaFalsa("completa"));
    escolheTudo(0, 4, 0);
    clica();
    QCOMPARE(peso()->font().pointSize(), 10);
    // Port list with no selection: the click still sets the size (model list
    // at no selection counts as small) and empties the display.
    lista("ComboBoxModeloBalanca")->setCurrentIndex(-1);
    // Index -1 is below 3, so the size goes back to 40 as for models 0 to 2, even though no
    // reading happens.
    lista("ComboBoxPortaSerial")->setCurrentIndex(-1);
    clica();
    QCOMPARE(peso()->font().pointSize(), 40);
    QCOMPARE(peso()->text(), QString());
  }

  void listaSemSelecaoNaoLeNada_data() {
    QTest::addColumn<QString>("vazia");
    QTest::newRow("porta") << "ComboBoxPortaSerial";
    QTest::newRow("modelo") << "ComboBoxModeloBalanca";
    QTest::newRow("modo") << "ComboBoxModoOperacao";
  }
  void listaSemSelecaoNaoLeNada() {
    QFETCH(QString, vazia);
    abre(pastaFalsa("completa"));
    escolheTudo(2, 1, 1);
    // A first full reading shows that the rows picked work, so the empty display that follows is
    // due only to the list left with no selection.
    clica();
    QCOMPARE(peso()->text(), QString("1,234 kg"));
    QFile::remove(arquivoLog());
    // lista takes a C string, hence the conversion of the row's name.
    lista(vazia.toLatin1().constData())->setCurrentIndex(-1);
    clica();
    QCOMPARE(peso()->text(), QString());
    QVERIFY(chamadas().isEmpty());
    QVERIFY(botao()->isEnabled());
    QVERIFY(gravador.caixas.isEmpty());
  }

  void portaPeloTextoModeloPelaPosicao() {
    qputenv("FAKE_GRAVEX_PESO", "  7,5 kg ");
    abre(pastaFalsa("completa"));
    // Row 4 of the port list is COM5: the port reaches the library by its text, while the model
    // (3) and the mode (1) go by their row numbers.
    escolheTudo(4, 3, 1);
    clica();
    const QStringList esperado = {"_AlteraModeloBalanca 3", "_AlteraModoOperacao 1",
                                  "_AbrePortaSerial \"COM5\"", "_Gravex", "_FechaPortaSerial"};
    QCOMPARE(chamadas(), esperado);
    QCOMPARE(peso()->text(), QString("  7,5 kg "));  // shown unchanged
    QVERIFY(botao()->isEnabled());
    // The focus stays on the button, not on the connection list where the
    // next arrow key would switch the connection.
    QCOMPARE(QApplication::focusWidget(), botao());
  }

  void duasLeiturasVinculamDuasVezes() {
    abre(pastaFalsa("completa"));
    escolheTudo(0, 0, 0);
    clica();
    // Released means unloaded: nothing of the library outlives the reading.
    QVERIFY(dlopen("libGravex.so", RTLD_NOW | RTLD_NOLOAD) == nullptr);
    // The second reading must load the library again and pass it the new model, 6.
    escolhe(lista("ComboBoxModeloBalanca"), 6);
    clica();
    const QStringList esperado = {
        "_AlteraModeloBalanca 0", "_AlteraModoOperacao 0", "_AbrePortaSerial \"COM1\"", "_Gravex",
        "_FechaPortaSerial",      "_AlteraModeloBalanca 6", "_AlteraModoOperacao 0",
        "_AbrePortaSerial \"COM1\"", "_Gravex", "_FechaPortaSerial"};
    QCOMPARE(chamadas(), esperado);
  }

  void pesoVazioOuNulo_data() {
    QTest::addColumn<QByteArray>("peso");
    QTest::newRow("vazio") << QByteArray("");
    QTest::newRow("nulo") << QByteArray("<null>");
  }
  // Both rows give an empty display with all five calls made and no box: an empty reading is not
  // reported as a failure.
  void pesoVazioOuNulo() {
    QFETCH(QByteArray, peso);
    qputenv("FAKE_GRAVEX_PESO", peso);
    abre(pastaFalsa("completa"));
    escolheTudo(0, 0, 0);
    clica();
    QCOMPARE(this->peso()->text(), QString());
    QCOMPARE(chamadas().size(), 5);
    QVERIFY(gravador.caixas.isEmpty());
  }

  void bibliotecaAusente() {
    // "nada" is never created inside the temporary folder, so there is no library to load; the
    // click then shows nothing, calls nothing and reports nothing.
    abre(temporario.filePath("nada"));
    escolheTudo(0, 0, 0);
    clica();
    QCOMPARE(peso()->text(), QString());
    QVERIFY(botao()->isEnabled());
    QVERIFY(gravador.caixas.isEmpty());
    QVERIFY(chamadas().isEmpty());
  }

  void funcaoAusente_data() {
    QTest::addColumn<QString>("funcao");
    for (const char* f : {"_Gravex", "_AbrePortaSerial", "_FechaPortaSerial", "_AlteraModeloBalanca",
                          "_AlteraModoOperacao"})
      QTest::newRow(f) << QString(f);
  }
  void funcaoAusente() {
    QFETCH(QString, funcao);
    // Each variant folder lacks one function, e.g. "sem_AbrePortaSerial".
    abre(pastaFalsa(("sem" + funcao).toLatin1().constData()));
    escolheTudo(0, 0, 0);
    bool botaoHabilitadoNaCaixa = false;
    // Captures the button's state while the box is on screen; the hook is cleared right after the
    // click because it holds references to locals of this test.
    gravador.aoMostrar = [&](const platform::Caixa&) { botaoHabilitadoNaCaixa = botao()->isEnabled(); };
    clica();
    gravador.aoMostrar = nullptr;
    // Nothing is called before all five are found.
    QVERIFY(chamadas().isEmpty());
    QCOMPARE(gravador.caixas.size(), 1);
    const auto& caixa = gravador.caixas.first();
    QCOMPARE(caixa.titulo, QString("Gravexmerak"));
    QCOMPARE(caixa.icone, platform::Icone::Erro);
    // For example "A função _Gravex não foi encontrada na biblioteca
    // <fakes>/sem_Gravex/libGravex.so."
    const QString esperado = "A função " + funcao + " não foi encontrada na biblioteca " +
                             pastaFalsa(("sem" + funcao).toLatin1().constData()) + "/libGravex.so.";
    QCOMPARE(caixa.texto, esperado);
    QVERIFY(botaoHabilitadoNaCaixa);
    QVERIFY(botao()->isEnabled());
    // The window goes on: a later click reports the same again.
    clica();
    QCOMPARE(gravador.caixas.size(), 2);
  }

  // A call that raises an object whose class lives in the library: its
  // message reaches the failure report after the library is gone, and the
  // window goes on.
  void falhaLancadaPelaBiblioteca_data() {
    QTest::addColumn<QByteArray>("lanca");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("peso");
    QTest::addColumn<QStringList>("esperado");
    const QStringList ate = {"_AlteraModeloBalanca 0", "_AlteraModoOperacao 0", "_AbrePortaSerial \"COM1\"",
                             "_Gravex", "_FechaPortaSerial"};
    const QString dela = "A balança falsa falhou.";
    const QString desconhecida = "Falha desconhecida na biblioteca de balança.";
    // mid(0, 1) keeps only the first call: a failure in the model call stops the reading there;
    // mid(0, 3) stops at the port opening.
    QTest::newRow("modelo") << QByteArray("_AlteraModeloBalanca") << dela << "" << ate.mid(0, 1);
    QTest::newRow("abertura, outra classe") << QByteArray("_AbrePortaSerial:outra") << desconhecida << ""
                                            << ate.mid(0, 3);
    // The port was opened: it is closed all the same.
    QTest::newRow("peso") << QByteArray("_Gravex") << dela << "" << ate;
    QTest::newRow("peso, outra classe") << QByteArray("_Gravex:outra") << desconhecida << "" << ate;
    // The weight is shown before the port is closed.
    QTest::newRow("fechamento") << QByteArray("_FechaPortaSerial") << dela << "1,234 kg" << ate;
  }
  void falhaLancadaPelaBiblioteca() {
    QFETCH(QByteArray, lanca);
    QFETCH(QString, texto);
    QFETCH(QString, peso);
    QFETCH(QStringList, esperado);
    qputenv("FAKE_GRAVEX_LANCA", lanca);
    abre(pastaFalsa("completa"));
    escolheTudo(0, 0, 0);
    bool carregadaNaCaixa = true;
    gravador.aoMostrar = [&](const platform::Caixa&) {
      // A NOLOAD open that succeeds takes a reference, so dlclose below gives it back and the
      // check itself does not keep the library loaded.
      void* ainda = dlopen("libGravex.so", RTLD_NOW | RTLD_NOLOAD);
      carregadaNaCaixa = ainda != nullptr;
      if (ainda) dlclose(ainda);
    };
    clica();
    gravador.aoMostrar = nullptr;
    QCOMPARE(chamadas(), esperado);
    QCOMPARE(gravador.caixas.size(), 1);
    QCOMPARE(gravador.caixas.first().titulo, QString("Gravexmerak"));
    QCOMPARE(gravador.caixas.first().icone, platform::Icone::Erro);
    QCOMPARE(gravador.caixas.first().texto, texto);
    // The library was already unloaded when the box appeared, so its text had to be taken out of
    // the raised object before the unload.
    QVERIFY(!carregadaNaCaixa);
    QCOMPARE(this->peso()->text(), peso);
    QVERIFY(botao()->isEnabled());

    // With the failure switched off, the next click reads normally and no second box appears.
    qunsetenv("FAKE_GRAVEX_LANCA");
    clica();
    QCOMPARE(this->peso()->text(), QString("1,234 kg"));
    QCOMPARE(gravador.caixas.size(), 1);
  }
};

// Creates the application and runs the private slots in their declared order, with init and
// cleanup around each test function.
QTEST_MAIN(TestePrincipal)
#include "TestePrincipal.moc"
