// TesteGravex's window driven through its controls, over the recording fake
// scale library linked at load time.
#include <QAbstractItemView>
#include <QGroupBox>

#include "tests/support/qt/JanelaDeFerramentaTeste.h"
#include "testtools/TesteGravex/Unit1.h"

// Each private slot is a Qt Test case run against a fresh TForm1 window: init calls abre, cleanup
// calls fecha, and initTestCase calls traduz once before any case. A case drives the controls with
// clica, digita or lePeso and then checks three records. ambiente->chamadas() holds the library
// calls in order with their arguments, gravador holds the message boxes shown, and the weight file
// is the one named through nomeiaPesoLido or nomeDoArquivo. The fake library's behaviour is chosen
// per case through FAKE_GRAVEX_ABRE or FAKE_GRAVEX_LANCA, set just before the click. Each _data
// method feeds rows to the case of the same name.
class TesteGravexJanela : public QObject, tests::JanelaDeFerramentaTeste<TForm1> {
  Q_OBJECT

 public:
  TesteGravexJanela() : JanelaDeFerramentaTeste(QStringLiteral("Testegravex")) {}

 private:
  QComboBox* lista(const char* nome) { return controle<QComboBox>(nome); }

 private slots:
  void initTestCase() { traduz(); }
  void init() { abre(); }
  void cleanup() { fecha(); }

  // The window must keep its title, its position and only a close button, and all three entries
  // tamanhos() returns must equal 527x201. The tab chain, asked for in the expected order, must
  // come back unchanged, and focus must start on Button1.
  void janelaFixaNoLugarComTituloETabulacao() {
    QCOMPARE(janela->windowTitle(), QStringLiteral("Teste Gravex"));
    QCOMPARE(tamanhos(), QList<QSize>(3, QSize(527, 201)));
    QCOMPARE(janela->pos(), QPoint(261, 230));
    QCOMPARE(botoesDaMoldura(), Qt::WindowCloseButtonHint);
    QCOMPARE(janela->font().pixelSize(), 11);
    QVERIFY(controle<QGroupBox>("GroupBox1")->title().isEmpty());

    QCOMPARE(tests::ordemDeTabulacao(janela.get(), {"Button1", "Button2", "Edit3", "Button3", "Button4",
                                                    "ComboBox1", "ComboBox2", "ComboBox3", "Edit2"}),
             QStringList({"Button1", "Button2", "Edit3", "Button3", "Button4", "ComboBox1", "ComboBox2",
                          "ComboBox3", "Edit2"}));
    QCOMPARE(janela->focusWidget(), controle("Button1"));
  }

  // Each row is one control: its rectangle, its text, its font pixel size and a flag whose meaning
  // colunasDosControles sets. Edit3 expects a null text, while Edit2 expects an empty one.
  void controlesNoLugarComSuasFontes_data() {
    colunasDosControles();
    QTest::newRow("Label3") << QRect(15, 10, 67, 13) << "Porta Serial" << 11 << true;
    QTest::newRow("ComboBox1") << QRect(15, 30, 126, 21) << "COM1" << 11 << false;
    QTest::newRow("Label4") << QRect(155, 10, 92, 13) << "Modelo Balança" << 11 << true;
    QTest::newRow("ComboBox2") << QRect(155, 30, 186, 21) << "MERAK 24 Ou TDK VOX" << 11 << false;
    QTest::newRow("Label5") << QRect(350, 10, 113, 13) << "Modo de Operação:" << 11 << true;
    QTest::newRow("ComboBox3") << QRect(350, 30, 151, 21) << "Computador Requisita" << 11 << false;
    QTest::newRow("Label6") << QRect(15, 65, 101, 13) << "Nome do arquivo:" << 11 << true;
    QTest::newRow("Edit3") << QRect(120, 60, 185, 24) << QString() << 13 << false;
    QTest::newRow("Bevel1") << QRect(5, 90, 501, 51) << QString() << 11 << false;
    QTest::newRow("Label1") << QRect(10, 110, 61, 13) << "Peso Lido:" << 11 << true;
    QTest::newRow("Edit2") << QRect(78, 98, 418, 33) << "" << 19 << true;
    QTest::newRow("Button1") << QRect(58, 150, 88, 26) << "Conectar" << 11 << true;
    QTest::newRow("Button2") << QRect(160, 150, 91, 26) << "Desconectar" << 11 << true;
    QTest::newRow("Button3") << QRect(265, 150, 87, 26) << "Ler Peso" << 11 << true;
    QTest::newRow("Button4") << QRect(365, 151, 89, 25) << "Sair" << 11 << true;
  }
  // The rectangles in the rows are measured against GroupBox1, not against the window.
  void controlesNoLugarComSuasFontes() { confereControleDaLinha(controle("GroupBox1")); }

  // All three lists must be editable, hold these rows in exactly this order, and draw each row 13
  // pixels high. The order matters because the model and mode numbers expected in conectar_data
  // are these row positions.
  void listasEditaveisComSuasLinhas() {
    const QList<QPair<const char*, QStringList>> listas = {
        {"ComboBox1", {"COM1", "COM2", "COM3", "COM4", "COM5"}},
        {"ComboBox2",
         {"MERAK 20 ou 21", "MERAK 8", "MERAK 24 Ou TDK VOX", "LS VOX", "KS VOX L0", "KS VOX1", "MERAK D"}},
        {"ComboBox3", {"Computador Requisita", "Pressionar tecla I"}},
    };
    for (const auto& [nome, linhas] : listas) {
      QComboBox* l = lista(nome);
      QVERIFY(l->isEditable());
      QStringList achadas;
      for (int i = 0; i < l->count(); ++i) achadas << l->itemText(i);
      QCOMPARE(achadas, linhas);
      QCOMPARE(l->view()->sizeHintForRow(0), 13);
      // The row shown at start is the current one, so the drop-down opens on it.
      QCOMPARE(l->itemText(l->currentIndex()), l->currentText());
    }
  }

  void mostradorSemBordaEDigitavel() {
    QVERIFY(mostradorAzulSemBorda(campo("Edit2")));
    QCOMPARE(campo("Edit2")->font().family(), QStringLiteral("Arial"));
  }

  // The expected calls show how Conectar picks its arguments. The model number is the row index in
  // ComboBox2 (KS VOX1 is row 5, MERAK D row 6) and the mode is the row index in ComboBox3. A call
  // is made only when the text matches a row exactly, so "ks vox1" or "MERAK 8 " skip the model
  // call. FAKE_GRAVEX_ABRE sets what opening the port returns: 1 and 7 give the success message,
  // while 0 and -1 give the failure one, which ends in the port text.
  void conectar_data() {
    QTest::addColumn<QString>("modelo");
    QTest::addColumn<QString>("modo");
    QTest::addColumn<QString>("porta");
    QTest::addColumn<QByteArray>("abre");
    QTest::addColumn<QStringList>("chamadas");
    QTest::addColumn<QString>("mensagem");
    // A null text leaves the list as it starts.
    QTest::newRow("start texts")
        << QString() << QString() << QString() << QByteArray("1")
        << QStringList{"_AlteraModeloBalanca 2", "_AlteraModoOperacao 0", "_AbrePortaSerial \"COM1\""}
        << "Conexão efetuada com sucesso COM1";
    QTest::newRow("KS VOX1, key I, COM3")
        << "KS VOX1" << "Pressionar tecla I" << "COM3" << QByteArray("1")
        << QStringList{"_AlteraModeloBalanca 5", "_AlteraModoOperacao 1", "_AbrePortaSerial \"COM3\""}
        << "Conexão efetuada com sucesso COM3";
    QTest::newRow("model in another case")
        << "ks vox1" << QString() << QString() << QByteArray("1")
        << QStringList{"_AlteraModoOperacao 0", "_AbrePortaSerial \"COM1\""}
        << "Conexão efetuada com sucesso COM1";
    QTest::newRow("mode in another case, model with a trailing blank")
        << "MERAK 8 " << "Computador requisita" << "COM2" << QByteArray("1")
        << QStringList{"_AbrePortaSerial \"COM2\""} << "Conexão efetuada com sucesso COM2";
    QTest::newRow("last rows") << "MERAK D" << "Computador Requisita" << "COM5" << QByteArray("7")
                               << QStringList{"_AlteraModeloBalanca 6", "_AlteraModoOperacao 0",
                                              "_AbrePortaSerial \"COM5\""}
                               << "Conexão efetuada com sucesso COM5";
    QTest::newRow("empty port fails")
        << QString() << QString() << "" << QByteArray("0")
        << QStringList{"_AlteraModeloBalanca 2", "_AlteraModoOperacao 0", "_AbrePortaSerial \"\""}
        << "não foi possivel conectar na porta ";
    QTest::newRow("typed port fails below zero")
        << "MERAK 20 ou 21" << QString() << "/dev/ttyUSB0" << QByteArray("-1")
        << QStringList{"_AlteraModeloBalanca 0", "_AlteraModoOperacao 0", "_AbrePortaSerial \"/dev/ttyUSB0\""}
        << "não foi possivel conectar na porta /dev/ttyUSB0";
  }
  // A null column leaves that list at its starting text. FAKE_GRAVEX_ABRE must be set before
  // clica, because the port is opened during the click.
  void conectar() {
    QFETCH(QString, modelo);
    QFETCH(QString, modo);
    QFETCH(QString, porta);
    QFETCH(QByteArray, abre);
    QFETCH(QStringList, chamadas);
    QFETCH(QString, mensagem);
    if (!modelo.isNull()) tests::digita(lista("ComboBox2"), modelo);
    if (!modo.isNull()) tests::digita(lista("ComboBox3"), modo);
    if (!porta.isNull()) tests::digita(lista("ComboBox1"), porta);
    // What was typed stays shown, whatever its case.
    if (!modelo.isNull()) QCOMPARE(lista("ComboBox2")->currentText(), modelo);
    qputenv("FAKE_GRAVEX_ABRE", abre);

    clica("Button1");

    // Calls appear in the order Conectar makes them (model, mode, then port), and skipped ones are
    // simply absent.
    QCOMPARE(ambiente->chamadas(), chamadas);
    QVERIFY(tests::umaInformacao(gravador, titulo, mensagem));
  }

  // Desconectar calls the close function and reports success even though no port was ever opened.
  void desconectarSemConectarAntes() {
    clica("Button2");
    QCOMPARE(ambiente->chamadas(), QStringList{"_FechaPortaSerial"});
    QVERIFY(tests::umaInformacao(gravador, titulo, QStringLiteral("Desconexão efetuada com sucesso")));
  }

  // Return on the focused Button2 must act exactly like a click.
  void enterPressionaOBotaoComOFoco() {
    QTest::keyClick(controle("Button2"), Qt::Key_Return);
    QCOMPARE(ambiente->chamadas(), QStringList{"_FechaPortaSerial"});
    QVERIFY(tests::umaInformacao(gravador, titulo, QStringLiteral("Desconexão efetuada com sucesso")));
  }

  // The file starts with 300 bytes and a second line. The expected contents therefore prove that
  // each reading truncates the file and writes only the weight plus CRLF, keeping nothing from the
  // old content or from the earlier reading.
  void duasLeiturasDeixamSoASegunda() {
    const QString arquivo = nomeiaPesoLido();
    tests::escreve(arquivo, QByteArray(300, 'x') + "\r\nmore\r\n");
    lePeso("  12345,678 kg");
    QCOMPARE(tests::conteudo(arquivo), QByteArray("  12345,678 kg\r\n"));
    lePeso("1 kg");

    QCOMPARE(tests::conteudo(arquivo), QByteArray("1 kg\r\n"));
    QCOMPARE(campo("Edit2")->text(), QStringLiteral("1 kg"));
    // No check before reading: no port was opened, the library was asked all the same.
    QCOMPARE(ambiente->chamadas(), QStringList({"_Gravex", "_Gravex"}));
    // Readings that write without trouble show no message box.
    QVERIFY(gravador.caixas.empty());
  }

  // Both rows make the library's read give no text: an empty string, or, for the <null> row, a
  // null pointer.
  void pesoVazio_data() {
    QTest::addColumn<QByteArray>("peso");
    QTest::newRow("empty text") << QByteArray("");
    QTest::newRow("null pointer") << QByteArray("<null>");
  }
  // Reading 9 kg first makes the empty result a visible change: the display is cleared and the
  // file is rewritten to a lone CRLF.
  void pesoVazio() {
    QFETCH(QByteArray, peso);
    const QString arquivo = nomeiaPesoLido();
    lePeso("9 kg");
    lePeso(peso);
    QCOMPARE(campo("Edit2")->text(), QString());
    QCOMPARE(tests::conteudo(arquivo), QByteArray("\r\n"));
  }

  // Each row sets up a file the write must fail on, together with the text expected in the failure
  // report.
  void falhaDoArquivoVaiAoRelatorioEOPesoFicaMostrado_data() {
    QTest::addColumn<QString>("caso");
    QTest::addColumn<QString>("relatorio");
    QTest::newRow("missing folder") << "pasta" << "Invalid filename.";
    QTest::newRow("read-only file") << "somente leitura" << "File access denied.";
    QTest::newRow("a folder as the file") << "diretorio" << "File access denied.";
    QTest::newRow("locked by another program") << "travado" << "I/O error 32.";
    QTest::newRow("empty name") << "vazio" << "Invalid filename.";
  }
  // In every row, the display still takes the new weight while the existing file keeps its old
  // line.
  void falhaDoArquivoVaiAoRelatorioEOPesoFicaMostrado() {
    QFETCH(QString, caso);
    QFETCH(QString, relatorio);
    const QString arquivo = ambiente->caminho("PesoLido.txt");
    tests::escreve(arquivo, "anterior\r\n");
    std::unique_ptr<tests::TravaDeOutroPrograma> trava;
    QString nome = arquivo;
    if (caso == "pasta") nome = ambiente->caminho("nao_existe/PesoLido.txt");
    if (caso == "somente leitura") QVERIFY(QFile::setPermissions(arquivo, QFile::ReadOwner | QFile::ReadOther));
    if (caso == "diretorio") nome = ambiente->caminho("");
    if (caso == "travado") {
      trava = std::make_unique<tests::TravaDeOutroPrograma>(arquivo);
      QVERIFY(trava->travada());
    }
    if (caso == "vazio") nome.clear();
    nomeDoArquivo(nome);
    lePeso("5,5 kg");

    QVERIFY(tests::umRelatorioDeFalha(gravador, titulo, relatorio));
    QCOMPARE(campo("Edit2")->text(), QStringLiteral("5,5 kg"));
    QCOMPARE(tests::conteudo(arquivo), QByteArray("anterior\r\n"));
    // The program goes on: the next reading into a good file works.
    gravador.caixas.clear();
    trava.reset();
    const QString outro = ambiente->caminho("outro.txt");
    nomeDoArquivo(outro);
    // A bare click reads again; the expected file content shows the library hands back 5,5 kg once
    // more.
    clica("Button3");
    QVERIFY(gravador.caixas.empty());
    QCOMPARE(tests::conteudo(outro), QByteArray("5,5 kg\r\n"));
  }

  // The display accepts typing, but the file gets only what the library returns, and the next
  // reading overwrites the typed text.
  void textoDigitadoNoMostradorNuncaEGravado() {
    const QString arquivo = nomeiaPesoLido();
    tests::digita(campo("Edit2"), QStringLiteral("999 kg"));
    QCOMPARE(campo("Edit2")->text(), QStringLiteral("999 kg"));
    lePeso("4 kg");
    QCOMPARE(tests::conteudo(arquivo), QByteArray("4 kg\r\n"));
    QCOMPARE(campo("Edit2")->text(), QStringLiteral("4 kg"));
  }

  // Bytes above 127 reach the file exactly as they came, with no text conversion on the way.
  void pesoDeOitoBitsGravadoSemConversao() {
    const QString arquivo = nomeiaPesoLido();
    lePeso("3\xB0 kg\xFF");
    QCOMPARE(tests::conteudo(arquivo), QByteArray("3\xB0 kg\xFF\r\n"));
  }

  // A library call that raises, whatever the raised object's class, ends in
  // the default failure report with its message; the window goes on.
  void falhaLancadaPelaBibliotecaVaiAoRelatorio_data() {
    // lanca names the library function that raises. With the ":outra" suffix the report is the
    // default unknown-failure text; the plain _AbrePortaSerial row instead yields a message of its
    // own.
    QTest::addColumn<QByteArray>("botao");
    QTest::addColumn<QByteArray>("lanca");
    QTest::addColumn<QString>("relatorio");
    QTest::addColumn<QStringList>("esperado");
    const QString desconhecida = QStringLiteral("Falha desconhecida na biblioteca de balança.");
    QTest::newRow("Conectar, modelo") << QByteArray("Button1") << QByteArray("_AlteraModeloBalanca:outra")
                                      << desconhecida << QStringList{"_AlteraModeloBalanca 2"};
    QTest::newRow("Conectar, porta") << QByteArray("Button1") << QByteArray("_AbrePortaSerial")
                                     << QStringLiteral("A balança falsa falhou.")
                                     << QStringList{"_AlteraModeloBalanca 2", "_AlteraModoOperacao 0",
                                                    "_AbrePortaSerial \"COM1\""};
    QTest::newRow("Desconectar") << QByteArray("Button2") << QByteArray("_FechaPortaSerial:outra")
                                 << desconhecida << QStringList{"_FechaPortaSerial"};
    QTest::newRow("Ler Peso") << QByteArray("Button3") << QByteArray("_Gravex:outra") << desconhecida
                              << QStringList{"_Gravex"};
  }
  // The expected calls end at the one that raised, so nothing after it in the same click runs.
  void falhaLancadaPelaBibliotecaVaiAoRelatorio() {
    QFETCH(QByteArray, botao);
    QFETCH(QByteArray, lanca);
    QFETCH(QString, relatorio);
    QFETCH(QStringList, esperado);
    const QString arquivo = nomeiaPesoLido();
    qputenv("FAKE_GRAVEX_LANCA", lanca);
    clica(botao.constData());
    QVERIFY(tests::umRelatorioDeFalha(gravador, titulo, relatorio));
    QCOMPARE(ambiente->chamadas(), esperado);
    // No weight, so no weight output file.
    QVERIFY(!QFile::exists(arquivo));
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
    // The expected call groups describe one session: connect, then read and disconnect, then
    // connect again. ocupadas builds the busy cursors expected during those calls, and all three
    // boxes must see -1, the same value the application reports once everything is done.
    const Cursores vistos = cursoresDeUmaSessao();
    const QStringList conectar = {"_AlteraModeloBalanca 2", "_AlteraModoOperacao 0", "_AbrePortaSerial \"COM1\""};
    QCOMPARE(vistos.nasChamadas, ocupadas({conectar, {"_Gravex", "_FechaPortaSerial"}, conectar}));
    QCOMPARE(vistos.nasCaixas, QList<int>({-1, -1, -1}));
    QCOMPARE(tests::cursorDaAplicacao(), -1);
  }

  // Pure blue on a light caption-text colour; a lighter blue that can be read
  // where a dark theme makes that colour dark.
  void pesoLegivelNoTemaEscuro() {
    // In the light theme the text is exact blue. Under a dark theme the computed contrast must
    // reach 4.5, and blue must still be the strongest channel.
    QCOMPARE(campo("Edit2")->palette().color(QPalette::Text), QColor(0, 0, 255));
    const auto [texto, contraste] = mostradorNoTemaEscuro();
    QVERIFY2(contraste >= 4.5, qPrintable(QString::number(contraste)));
    QVERIFY(texto.blue() > texto.red() && texto.blue() > texto.green());
  }

  // Sair only closes the window: no _FechaPortaSerial call is recorded.
  void sairFechaAJanelaSemFecharAPorta() {
    clica("Button4");
    QVERIFY(!janela->isVisible());
    QVERIFY(ambiente->chamadas().isEmpty());
  }
};

QTEST_MAIN(TesteGravexJanela)
#include "TesteGravexJanela.moc"
