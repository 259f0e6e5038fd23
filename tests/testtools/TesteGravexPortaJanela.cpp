// TesteGravexPorta's window driven through its controls, over the recording
// fake scale library that offers only the three port functions: were the
// window to call a model or mode function, this test would not even link.
#include <QLabel>
#include <QTest>
#include <memory>

#include "tests/support/qt/ApoioJanela.h"
#include "platform/qt/TraducaoQt.h"
#include "testtools/TesteGravexPorta/Unit1.h"

using tests::clica;
using tests::controle;

class TesteGravexPortaJanela : public QObject {
  Q_OBJECT

 private:
  static inline const QString kTitulo = QStringLiteral("Testegravexporta");
  std::unique_ptr<tests::Ambiente> ambiente;
  tests::Gravador gravador;
  std::unique_ptr<TForm1> janela;

  QLineEdit* campo(const char* nome) { return controle<QLineEdit>(janela.get(), nome); }

 private slots:
  // As main() does: the window is Portuguese, whatever the tests' LANG.
  void initTestCase() { platform::traduzJanelas(*qApp); }

  void init() {
    ambiente = std::make_unique<tests::Ambiente>();
    gravador.caixas.clear();
    gravador.aoMostrar = nullptr;
    janela = std::make_unique<TForm1>(platform::Usuario{gravador, kTitulo});
    janela->show();
    QVERIFY(QTest::qWaitForWindowExposed(janela.get()));
  }
  void cleanup() {
    janela.reset();
    ambiente.reset();
  }

  void janelaFixaNoLugarComTituloETabulacao() {
    QCOMPARE(janela->windowTitle(), QStringLiteral("Teste Gravex"));
    QCOMPARE(janela->size(), QSize(527, 259));
    QCOMPARE(janela->minimumSize(), QSize(527, 259));
    QCOMPARE(janela->maximumSize(), QSize(527, 259));
    QCOMPARE(janela->pos(), QPoint(268, 132));
    const auto flags = janela->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(janela->font().pixelSize(), 11);

    const QStringList ordem{"Edit1", "Button1", "Button2", "Edit2", "Edit3", "Button3", "Button4"};
    QCOMPARE(tests::ordemDeTabulacao(janela.get(), ordem), ordem);
    QCOMPARE(janela->focusWidget(), controle<QWidget>(janela.get(), "Edit1"));

    QLineEdit* mostrador = campo("Edit2");
    QVERIFY(!mostrador->hasFrame());
    QVERIFY(!mostrador->isReadOnly());
    QCOMPARE(mostrador->palette().color(QPalette::Text), QColor(Qt::blue));
    QCOMPARE(mostrador->palette().color(QPalette::Base), mostrador->palette().color(QPalette::HighlightedText));
  }

  void controlesNoLugarComSuasFontes_data() {
    QTest::addColumn<QRect>("geometria");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("negrito");
    QTest::newRow("Edit1") << QRect(32, 56, 121, 21) << "COM1" << 11 << false;
    QTest::newRow("Button1") << QRect(168, 56, 75, 25) << "Conectar" << 11 << false;
    QTest::newRow("Button2") << QRect(264, 56, 75, 25) << "Desconectar" << 11 << false;
    QTest::newRow("Label2") << QRect(8, 112, 137, 19) << "Nome do arquivo:" << 16 << true;
    QTest::newRow("Edit3") << QRect(160, 104, 185, 27) << QString() << 16 << true;
    QTest::newRow("Button3") << QRect(368, 104, 129, 41) << "Ler Peso" << 16 << true;
    QTest::newRow("Label1") << QRect(32, 192, 45, 19) << "Peso:" << 16 << true;
    QTest::newRow("Edit2") << QRect(88, 184, 249, 33) << "" << 19 << true;
    QTest::newRow("Button4") << QRect(424, 216, 75, 25) << "Sair" << 11 << false;
  }
  void controlesNoLugarComSuasFontes() {
    QFETCH(QRect, geometria);
    QFETCH(QString, texto);
    QFETCH(int, pixels);
    QFETCH(bool, negrito);
    QWidget* c = controle<QWidget>(janela.get(), QTest::currentDataTag());
    QCOMPARE(c->parentWidget(), janela.get());
    QCOMPARE(c->geometry(), geometria);
    QCOMPARE(c->font().pixelSize(), pixels);
    QCOMPARE(c->font().bold(), negrito);
    if (texto.isNull()) return;
    if (auto* l = qobject_cast<QLabel*>(c)) QCOMPARE(l->text(), texto);
    if (auto* b = qobject_cast<QPushButton*>(c)) QCOMPARE(b->text(), texto);
    if (auto* e = qobject_cast<QLineEdit*>(c)) QCOMPARE(e->text(), texto);
  }

  void conectar_data() {
    QTest::addColumn<QString>("porta");
    QTest::addColumn<QByteArray>("abre");
    QTest::addColumn<QString>("recebida");
    QTest::addColumn<QString>("mensagem");
    QTest::newRow("start text") << QString() << QByteArray("1") << "COM1" << "Conexão efetuada com sucesso";
    QTest::newRow("COM7 opens") << "COM7" << QByteArray("3") << "COM7" << "Conexão efetuada com sucesso";
    QTest::newRow("COM7 fails") << "COM7" << QByteArray("0") << "COM7"
                                << "não foi possivel conectar na porta COM7";
    QTest::newRow("lower case kept") << "com 2" << QByteArray("-5") << "com 2"
                                     << "não foi possivel conectar na porta com 2";
    QTest::newRow("empty fails") << "" << QByteArray("0") << "" << "não foi possivel conectar na porta ";
    QTest::newRow("empty opens") << "" << QByteArray("1") << "" << "Conexão efetuada com sucesso";
  }
  void conectar() {
    QFETCH(QString, porta);
    QFETCH(QByteArray, abre);
    QFETCH(QString, recebida);
    QFETCH(QString, mensagem);
    if (!porta.isNull()) tests::digita(campo("Edit1"), porta);
    qputenv("FAKE_GRAVEX_ABRE", abre);

    clica(janela.get(), "Button1");

    QCOMPARE(ambiente->chamadas(), QStringList{"_AbrePortaSerial \"" + recebida + "\""});
    QVERIFY(tests::umaInformacao(gravador, kTitulo, mensagem));
  }

  void enterPressionaOBotaoComOFoco() {
    QTest::keyClick(controle<QWidget>(janela.get(), "Button1"), Qt::Key_Return);
    QCOMPARE(ambiente->chamadas(), QStringList{"_AbrePortaSerial \"COM1\""});
    QVERIFY(tests::umaInformacao(gravador, kTitulo, QStringLiteral("Conexão efetuada com sucesso")));
  }

  void desconectarSempreComSucesso() {
    clica(janela.get(), "Button2");
    QCOMPARE(ambiente->chamadas(), QStringList{"_FechaPortaSerial"});
    QVERIFY(tests::umaInformacao(gravador, kTitulo, QStringLiteral("Desconexão efetuada com sucesso")));
  }

  void lerPesoAntesDeConectarEUmaSessaoInteira() {
    const QString arquivo = ambiente->caminho("PesoLido.txt");
    tests::digita(campo("Edit3"), arquivo);
    qputenv("FAKE_GRAVEX_PESO", "10,000 kg");
    clica(janela.get(), "Button3");
    QCOMPARE(campo("Edit2")->text(), QStringLiteral("10,000 kg"));
    QCOMPARE(tests::conteudo(arquivo), QByteArray("10,000 kg\r\n"));

    clica(janela.get(), "Button1");
    qputenv("FAKE_GRAVEX_PESO", "2 kg");
    clica(janela.get(), "Button3");
    clica(janela.get(), "Button2");
    QCOMPARE(tests::conteudo(arquivo), QByteArray("2 kg\r\n"));
    QCOMPARE(ambiente->chamadas(),
             QStringList({"_Gravex", "_AbrePortaSerial \"COM1\"", "_Gravex", "_FechaPortaSerial"}));
    QCOMPARE(gravador.caixas.size(), std::size_t{2});
  }

  void falhaDoArquivoVaiAoRelatorioEOPesoFicaMostrado() {
    tests::digita(campo("Edit3"), ambiente->caminho("nao_existe/PesoLido.txt"));
    qputenv("FAKE_GRAVEX_PESO", "");
    clica(janela.get(), "Button3");
    QVERIFY(tests::umRelatorioDeFalha(gravador, kTitulo, QStringLiteral("Invalid filename.")));

    const QString arquivo = ambiente->caminho("PesoLido.txt");
    tests::escreve(arquivo, "anterior\r\n");
    tests::TravaDeOutroPrograma trava(arquivo);
    QVERIFY(trava.travada());
    tests::digita(campo("Edit3"), arquivo);
    qputenv("FAKE_GRAVEX_PESO", "6 kg");
    gravador.caixas.clear();
    clica(janela.get(), "Button3");
    QVERIFY(tests::umRelatorioDeFalha(gravador, kTitulo, QStringLiteral("I/O error 32.")));
    QCOMPARE(campo("Edit2")->text(), QStringLiteral("6 kg"));
    QCOMPARE(tests::conteudo(arquivo), QByteArray("anterior\r\n"));
  }

  // What the library raises, of a class of its own, ends in the default
  // failure report instead of ending the program.
  void falhaLancadaPelaBibliotecaVaiAoRelatorio() {
    qputenv("FAKE_GRAVEX_LANCA", "_AbrePortaSerial:outra");
    tests::digita(campo("Edit1"), QStringLiteral("COM3"));
    clica(janela.get(), "Button1");
    QVERIFY(tests::umRelatorioDeFalha(gravador, kTitulo,
                                      QStringLiteral("Falha desconhecida na biblioteca de balança.")));
    QCOMPARE(ambiente->chamadas(), QStringList{"_AbrePortaSerial \"COM3\""});
  }

  // The library's weight in its own characters: UTF-8 where its bytes form
  // it, Windows-1252 otherwise; the file keeps the bytes.
  void pesoEmOitoBits_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("mostrado");
    QTest::newRow("windows-1252") << QByteArray("12.3\xB0") << QString::fromUtf8("12.3°");
    QTest::newRow("utf-8") << QByteArray("12,3 kg \xC3\xA9") << QString::fromUtf8("12,3 kg é");
  }
  void pesoEmOitoBits() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, mostrado);
    const QString arquivo = ambiente->caminho("PesoLido.txt");
    tests::digita(campo("Edit3"), arquivo);
    qputenv("FAKE_GRAVEX_PESO", bytes);
    clica(janela.get(), "Button3");
    QCOMPARE(campo("Edit2")->text(), mostrado);
    QCOMPARE(tests::conteudo(arquivo), bytes + "\r\n");
  }

  // The busy cursor while each library call runs; every box comes with the
  // normal one, also after a call that raised.
  void cursorOcupadoDuranteAsChamadas() {
    tests::CursorNasChamadas espia;
    QList<int> cursoresNasCaixas;
    gravador.aoMostrar = [&](const platform::Caixa&) { cursoresNasCaixas << tests::cursorDaAplicacao(); };
    tests::digita(campo("Edit3"), ambiente->caminho("PesoLido.txt"));
    clica(janela.get(), "Button1");
    clica(janela.get(), "Button3");
    clica(janela.get(), "Button2");
    qputenv("FAKE_GRAVEX_LANCA", "_AbrePortaSerial");
    clica(janela.get(), "Button1");

    const QString ocupado = " " + QString::number(Qt::WaitCursor);
    const QStringList conectar = {"_AbrePortaSerial \"COM1\""};
    QStringList esperadas;
    for (const QStringList& chamadas : {conectar, QStringList{"_Gravex", "_FechaPortaSerial"}, conectar})
      for (const QString& chamada : chamadas) esperadas << chamada + ocupado;
    QCOMPARE(espia.chamadas(), esperadas);
    QCOMPARE(cursoresNasCaixas, QList<int>({-1, -1, -1}));
    QCOMPARE(tests::cursorDaAplicacao(), -1);
  }

  // Pure blue on a light caption-text colour; a lighter blue that can be read
  // where a dark theme makes that colour dark.
  void pesoLegivelNoTemaEscuro() {
    QCOMPARE(campo("Edit2")->palette().color(QPalette::Text), QColor(0, 0, 255));
    const QPalette original = QApplication::palette();
    janela.reset();
    QApplication::setPalette(tests::paletaEscura(QColor(0x2b, 0x2b, 0x2b)));
    janela = std::make_unique<TForm1>(platform::Usuario{gravador, kTitulo});
    const double contraste = tests::contrasteDoMostrador(campo("Edit2"));
    const QColor texto = campo("Edit2")->palette().color(QPalette::Text);
    QApplication::setPalette(original);
    QVERIFY2(contraste >= 4.5, qPrintable(QString::number(contraste)));
    QVERIFY(texto.blue() > texto.red() && texto.blue() > texto.green());
  }

  void sairFechaAJanela() {
    clica(janela.get(), "Button4");
    QVERIFY(!janela->isVisible());
    QVERIFY(ambiente->chamadas().isEmpty());
  }
};

QTEST_MAIN(TesteGravexPortaJanela)
#include "TesteGravexPortaJanela.moc"
