// TesteGravexPorta's window driven through its controls, over the recording
// fake scale library that offers only the three port functions: were the
// window to call a model or mode function, this test would not even link.
#include "tests/support/qt/JanelaDeFerramentaTeste.h"
#include "testtools/TesteGravexPorta/Unit1.h"

// Each private slot is a Qt Test case on a fresh TForm1 window from this program: init calls abre,
// cleanup calls fecha, and the checks use the same base helpers and records as the other window's
// test. The records are the recorded library calls, the boxes shown and the weight file. Here the
// port is a plain text field, Edit1, and Conectar makes a single call. As a result, every expected
// call list below holds only port, read and close calls.
class TesteGravexPortaJanela : public QObject, tests::JanelaDeFerramentaTeste<TForm1> {
  Q_OBJECT

 public:
  TesteGravexPortaJanela() : JanelaDeFerramentaTeste(QStringLiteral("Testegravexporta")) {}

 private slots:
  void initTestCase() { traduz(); }
  void init() { abre(); }
  void cleanup() { fecha(); }

  // Focus starts in Edit1, which is first in the tab chain, and Edit2 must be the same borderless
  // blue display as in the other window.
  void janelaFixaNoLugarComTituloETabulacao() {
    QCOMPARE(janela->windowTitle(), QStringLiteral("Teste Gravex"));
    QCOMPARE(tamanhos(), QList<QSize>(3, QSize(527, 259)));
    QCOMPARE(janela->pos(), QPoint(268, 132));
    QCOMPARE(botoesDaMoldura(), Qt::WindowCloseButtonHint);
    QCOMPARE(janela->font().pixelSize(), 11);

    const QStringList ordem{"Edit1", "Button1", "Button2", "Edit2", "Edit3", "Button3", "Button4"};
    QCOMPARE(tests::ordemDeTabulacao(janela.get(), ordem), ordem);
    QCOMPARE(janela->focusWidget(), controle("Edit1"));

    QVERIFY(mostradorAzulSemBorda(campo("Edit2")));
  }

  // The rectangles here are measured against the window itself, and the larger labels and fields
  // use 16-pixel type.
  void controlesNoLugarComSuasFontes_data() {
    colunasDosControles();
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
  void controlesNoLugarComSuasFontes() { confereControleDaLinha(janela.get()); }

  // recebida is the text the port call must receive: typed text goes through unchanged, case and
  // blanks included. The success message carries no port name, and FAKE_GRAVEX_ABRE alone decides
  // the outcome. So an empty port that returns 1 still counts as connected, 3 also succeeds, and 0
  // or -5 fail.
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
    // A null porta leaves Edit1 at its starting COM1.
    if (!porta.isNull()) tests::digita(campo("Edit1"), porta);
    qputenv("FAKE_GRAVEX_ABRE", abre);

    clica("Button1");

    QCOMPARE(ambiente->chamadas(), QStringList{"_AbrePortaSerial \"" + recebida + "\""});
    QVERIFY(tests::umaInformacao(gravador, titulo, mensagem));
  }

  // Return on the focused Button1 connects just as a click does.
  void enterPressionaOBotaoComOFoco() {
    QTest::keyClick(controle("Button1"), Qt::Key_Return);
    QCOMPARE(ambiente->chamadas(), QStringList{"_AbrePortaSerial \"COM1\""});
    QVERIFY(tests::umaInformacao(gravador, titulo, QStringLiteral("Conexão efetuada com sucesso")));
  }

  // The close reports success even though no port was opened first.
  void desconectarSempreComSucesso() {
    clica("Button2");
    QCOMPARE(ambiente->chamadas(), QStringList{"_FechaPortaSerial"});
    QVERIFY(tests::umaInformacao(gravador, titulo, QStringLiteral("Desconexão efetuada com sucesso")));
  }

  // A reading before any connection still calls the library and writes the file. The later session
  // then shows exactly two boxes, one for connect and one for disconnect, because a reading that
  // writes without trouble adds none.
  void lerPesoAntesDeConectarEUmaSessaoInteira() {
    const QString arquivo = nomeiaPesoLido();
    lePeso("10,000 kg");
    QCOMPARE(campo("Edit2")->text(), QStringLiteral("10,000 kg"));
    QCOMPARE(tests::conteudo(arquivo), QByteArray("10,000 kg\r\n"));

    clica("Button1");
    lePeso("2 kg");
    clica("Button2");
    QCOMPARE(tests::conteudo(arquivo), QByteArray("2 kg\r\n"));
    QCOMPARE(ambiente->chamadas(),
             QStringList({"_Gravex", "_AbrePortaSerial \"COM1\"", "_Gravex", "_FechaPortaSerial"}));
    QCOMPARE(gravador.caixas.size(), std::size_t{2});
  }

  // A missing folder comes first, then a file locked by another process. Clearing the boxes
  // between them keeps the second report check apart from the first, and the locked file keeps its
  // old line while the display shows the new weight.
  void falhaDoArquivoVaiAoRelatorioEOPesoFicaMostrado() {
    nomeDoArquivo(ambiente->caminho("nao_existe/PesoLido.txt"));
    lePeso("");
    QVERIFY(tests::umRelatorioDeFalha(gravador, titulo, QStringLiteral("Invalid filename.")));

    const QString arquivo = ambiente->caminho("PesoLido.txt");
    tests::escreve(arquivo, "anterior\r\n");
    tests::TravaDeOutroPrograma trava(arquivo);
    QVERIFY(trava.travada());
    nomeDoArquivo(arquivo);
    gravador.caixas.clear();
    lePeso("6 kg");
    QVERIFY(tests::umRelatorioDeFalha(gravador, titulo, QStringLiteral("I/O error 32.")));
    QCOMPARE(campo("Edit2")->text(), QStringLiteral("6 kg"));
    QCOMPARE(tests::conteudo(arquivo), QByteArray("anterior\r\n"));
  }

  // What the library raises, of a class of its own, ends in the default
  // failure report instead of ending the program.
  void falhaLancadaPelaBibliotecaVaiAoRelatorio() {
    // The variable is set before typing and clicking, so the port call raises with the unknown
    // class; the recorded call shows it still received COM3.
    qputenv("FAKE_GRAVEX_LANCA", "_AbrePortaSerial:outra");
    tests::digita(campo("Edit1"), QStringLiteral("COM3"));
    clica("Button1");
    QVERIFY(tests::umRelatorioDeFalha(gravador, titulo,
                                      QStringLiteral("Falha desconhecida na biblioteca de balança.")));
    QCOMPARE(ambiente->chamadas(), QStringList{"_AbrePortaSerial \"COM3\""});
  }

  // A weight too long for the display is shown whole in a smaller type.
  void pesoInteiroNoMostrador_data() { linhasDePesoInteiro(); }
  // Rows and checks come from the shared base, which holds both windows to the same cases.
  void pesoInteiroNoMostrador() { confereLinhaDePesoInteiro(); }

  // The weight shown in the library's own characters; the file keeps the bytes.
  void pesoEmOitoBits_data() { linhasDePesoEmOitoBits(); }
  void pesoEmOitoBits() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, mostrado);
    const QString arquivo = nomeiaPesoLido();
    lePeso(bytes);
    QCOMPARE(campo("Edit2")->text(), mostrado);
    QCOMPARE(tests::conteudo(arquivo), bytes + "\r\n");
  }

  // The busy cursor while each library call runs; every box comes with the
  // normal one, also after a call that raised.
  void cursorOcupadoDuranteAsChamadas() {
    // The session has the same three steps as in the other window, but each connect here is only
    // the port call.
    const Cursores vistos = cursoresDeUmaSessao();
    const QStringList conectar = {"_AbrePortaSerial \"COM1\""};
    QCOMPARE(vistos.nasChamadas, ocupadas({conectar, {"_Gravex", "_FechaPortaSerial"}, conectar}));
    QCOMPARE(vistos.nasCaixas, QList<int>({-1, -1, -1}));
    QCOMPARE(tests::cursorDaAplicacao(), -1);
  }

  // Pure blue on a light caption-text colour; a lighter blue that can be read
  // where a dark theme makes that colour dark.
  void pesoLegivelNoTemaEscuro() {
    // In the light theme the text is exact blue. Under a dark theme the contrast must reach 4.5,
    // and blue must still be the strongest channel.
    QCOMPARE(campo("Edit2")->palette().color(QPalette::Text), QColor(0, 0, 255));
    const auto [texto, contraste] = mostradorNoTemaEscuro();
    QVERIFY2(contraste >= 4.5, qPrintable(QString::number(contraste)));
    QVERIFY(texto.blue() > texto.red() && texto.blue() > texto.green());
  }

  // Sair only hides the window: no library call is recorded, not even the close.
  void sairFechaAJanela() {
    clica("Button4");
    QVERIFY(!janela->isVisible());
    QVERIFY(ambiente->chamadas().isEmpty());
  }
};

QTEST_MAIN(TesteGravexPortaJanela)
#include "TesteGravexPortaJanela.moc"
