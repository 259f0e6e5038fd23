// TesteGravex's window driven through its controls, over the recording fake
// scale library linked at load time.
#include <QGroupBox>
#include <QAbstractItemView>
#include <QLabel>
#include <QTest>
#include <memory>

#include "tests/support/qt/ApoioJanela.h"
#include "platform/qt/TraducaoQt.h"
#include "testtools/TesteGravex/Unit1.h"

using tests::clica;
using tests::controle;

class TesteGravexJanela : public QObject {
  Q_OBJECT

 private:
  static inline const QString kTitulo = QStringLiteral("Testegravex");
  std::unique_ptr<tests::Ambiente> ambiente;
  tests::Gravador gravador;
  std::unique_ptr<TForm1> janela;

  QComboBox* lista(const char* nome) { return controle<QComboBox>(janela.get(), nome); }
  QLineEdit* campo(const char* nome) { return controle<QLineEdit>(janela.get(), nome); }
  void nomeDoArquivo(const QString& nome) { tests::digita(campo("Edit3"), nome); }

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
    QCOMPARE(janela->size(), QSize(527, 201));
    QCOMPARE(janela->minimumSize(), QSize(527, 201));
    QCOMPARE(janela->maximumSize(), QSize(527, 201));
    QCOMPARE(janela->pos(), QPoint(261, 230));
    const auto flags = janela->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(janela->font().pixelSize(), 11);
    QVERIFY(controle<QGroupBox>(janela.get(), "GroupBox1")->title().isEmpty());

    QCOMPARE(tests::ordemDeTabulacao(janela.get(), {"Button1", "Button2", "Edit3", "Button3", "Button4",
                                                    "ComboBox1", "ComboBox2", "ComboBox3", "Edit2"}),
             QStringList({"Button1", "Button2", "Edit3", "Button3", "Button4", "ComboBox1", "ComboBox2",
                          "ComboBox3", "Edit2"}));
    QCOMPARE(janela->focusWidget(), controle<QWidget>(janela.get(), "Button1"));
  }

  void controlesNoLugarComSuasFontes_data() {
    QTest::addColumn<QRect>("geometria");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("negrito");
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
  void controlesNoLugarComSuasFontes() {
    QFETCH(QRect, geometria);
    QFETCH(QString, texto);
    QFETCH(int, pixels);
    QFETCH(bool, negrito);
    QWidget* c = controle<QWidget>(janela.get(), QTest::currentDataTag());
    QCOMPARE(c->parentWidget()->objectName(), QStringLiteral("GroupBox1"));
    QCOMPARE(c->geometry(), geometria);
    QCOMPARE(c->font().pixelSize(), pixels);
    QCOMPARE(c->font().bold(), negrito);
    if (texto.isNull()) return;
    if (auto* l = qobject_cast<QLabel*>(c)) QCOMPARE(l->text(), texto);
    if (auto* b = qobject_cast<QPushButton*>(c)) QCOMPARE(b->text(), texto);
    if (auto* e = qobject_cast<QLineEdit*>(c)) QCOMPARE(e->text(), texto);
    if (auto* x = qobject_cast<QComboBox*>(c)) QCOMPARE(x->currentText(), texto);
  }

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
    QLineEdit* mostrador = campo("Edit2");
    QVERIFY(!mostrador->hasFrame());
    QVERIFY(!mostrador->isReadOnly());
    QCOMPARE(mostrador->palette().color(QPalette::Text), QColor(Qt::blue));
    QCOMPARE(mostrador->palette().color(QPalette::Base), mostrador->palette().color(QPalette::HighlightedText));
    QCOMPARE(mostrador->font().family(), QStringLiteral("Arial"));
  }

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

    clica(janela.get(), "Button1");

    QCOMPARE(ambiente->chamadas(), chamadas);
    QVERIFY(tests::umaInformacao(gravador, kTitulo, mensagem));
  }

  void desconectarSemConectarAntes() {
    clica(janela.get(), "Button2");
    QCOMPARE(ambiente->chamadas(), QStringList{"_FechaPortaSerial"});
    QVERIFY(tests::umaInformacao(gravador, kTitulo, QStringLiteral("Desconexão efetuada com sucesso")));
  }

  void enterPressionaOBotaoComOFoco() {
    QWidget* desconectar = controle<QWidget>(janela.get(), "Button2");
    QTest::keyClick(desconectar, Qt::Key_Return);
    QCOMPARE(ambiente->chamadas(), QStringList{"_FechaPortaSerial"});
    QVERIFY(tests::umaInformacao(gravador, kTitulo, QStringLiteral("Desconexão efetuada com sucesso")));
  }

  void duasLeiturasDeixamSoASegunda() {
    const QString arquivo = ambiente->caminho("PesoLido.txt");
    tests::escreve(arquivo, QByteArray(300, 'x') + "\r\nmore\r\n");
    nomeDoArquivo(arquivo);
    qputenv("FAKE_GRAVEX_PESO", "  12345,678 kg");
    clica(janela.get(), "Button3");
    QCOMPARE(tests::conteudo(arquivo), QByteArray("  12345,678 kg\r\n"));
    qputenv("FAKE_GRAVEX_PESO", "1 kg");
    clica(janela.get(), "Button3");

    QCOMPARE(tests::conteudo(arquivo), QByteArray("1 kg\r\n"));
    QCOMPARE(campo("Edit2")->text(), QStringLiteral("1 kg"));
    // No check before reading: no port was opened, the library was asked all the same.
    QCOMPARE(ambiente->chamadas(), QStringList({"_Gravex", "_Gravex"}));
    QVERIFY(gravador.caixas.empty());
  }

  void pesoVazio_data() {
    QTest::addColumn<QByteArray>("peso");
    QTest::newRow("empty text") << QByteArray("");
    QTest::newRow("null pointer") << QByteArray("<null>");
  }
  void pesoVazio() {
    QFETCH(QByteArray, peso);
    const QString arquivo = ambiente->caminho("PesoLido.txt");
    nomeDoArquivo(arquivo);
    qputenv("FAKE_GRAVEX_PESO", "9 kg");
    clica(janela.get(), "Button3");
    qputenv("FAKE_GRAVEX_PESO", peso);
    clica(janela.get(), "Button3");
    QCOMPARE(campo("Edit2")->text(), QString());
    QCOMPARE(tests::conteudo(arquivo), QByteArray("\r\n"));
  }

  void falhaDoArquivoVaiAoRelatorioEOPesoFicaMostrado_data() {
    QTest::addColumn<QString>("caso");
    QTest::addColumn<QString>("relatorio");
    QTest::newRow("missing folder") << "pasta" << "Invalid filename.";
    QTest::newRow("read-only file") << "somente leitura" << "File access denied.";
    QTest::newRow("a folder as the file") << "diretorio" << "File access denied.";
    QTest::newRow("locked by another program") << "travado" << "I/O error 32.";
    QTest::newRow("empty name") << "vazio" << "Invalid filename.";
  }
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
    qputenv("FAKE_GRAVEX_PESO", "5,5 kg");

    clica(janela.get(), "Button3");

    QVERIFY(tests::umRelatorioDeFalha(gravador, kTitulo, relatorio));
    QCOMPARE(campo("Edit2")->text(), QStringLiteral("5,5 kg"));
    QCOMPARE(tests::conteudo(arquivo), QByteArray("anterior\r\n"));
    // The program goes on: the next reading into a good file works.
    gravador.caixas.clear();
    trava.reset();
    const QString outro = ambiente->caminho("outro.txt");
    nomeDoArquivo(outro);
    clica(janela.get(), "Button3");
    QVERIFY(gravador.caixas.empty());
    QCOMPARE(tests::conteudo(outro), QByteArray("5,5 kg\r\n"));
  }

  void textoDigitadoNoMostradorNuncaEGravado() {
    const QString arquivo = ambiente->caminho("PesoLido.txt");
    nomeDoArquivo(arquivo);
    tests::digita(campo("Edit2"), QStringLiteral("999 kg"));
    QCOMPARE(campo("Edit2")->text(), QStringLiteral("999 kg"));
    qputenv("FAKE_GRAVEX_PESO", "4 kg");
    clica(janela.get(), "Button3");
    QCOMPARE(tests::conteudo(arquivo), QByteArray("4 kg\r\n"));
    QCOMPARE(campo("Edit2")->text(), QStringLiteral("4 kg"));
  }

  void pesoDeOitoBitsGravadoSemConversao() {
    const QString arquivo = ambiente->caminho("PesoLido.txt");
    nomeDoArquivo(arquivo);
    qputenv("FAKE_GRAVEX_PESO", "3\xB0 kg\xFF");
    clica(janela.get(), "Button3");
    QCOMPARE(tests::conteudo(arquivo), QByteArray("3\xB0 kg\xFF\r\n"));
  }

  // A library call that raises, whatever the raised object's class, ends in
  // the default failure report with its message; the window goes on.
  void falhaLancadaPelaBibliotecaVaiAoRelatorio_data() {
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
  void falhaLancadaPelaBibliotecaVaiAoRelatorio() {
    QFETCH(QByteArray, botao);
    QFETCH(QByteArray, lanca);
    QFETCH(QString, relatorio);
    QFETCH(QStringList, esperado);
    const QString arquivo = ambiente->caminho("PesoLido.txt");
    nomeDoArquivo(arquivo);
    qputenv("FAKE_GRAVEX_LANCA", lanca);
    clica(janela.get(), botao.constData());
    QVERIFY(tests::umRelatorioDeFalha(gravador, kTitulo, relatorio));
    QCOMPARE(ambiente->chamadas(), esperado);
    // No weight, so no weight output file.
    QVERIFY(!QFile::exists(arquivo));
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
    const QStringList conectar = {"_AlteraModeloBalanca 2", "_AlteraModoOperacao 0", "_AbrePortaSerial \"COM1\""};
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

  void sairFechaAJanelaSemFecharAPorta() {
    clica(janela.get(), "Button4");
    QVERIFY(!janela->isVisible());
    QVERIFY(ambiente->chamadas().isEmpty());
  }
};

QTEST_MAIN(TesteGravexJanela)
#include "TesteGravexJanela.moc"
