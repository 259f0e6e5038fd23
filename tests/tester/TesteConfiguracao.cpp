// GravexMerak remembers its URL and Local list positions in GravexMerak.ini:
// the real window, driven by keys and clicks, over real files in a
// temporary configuration folder and the recording fake scale library.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <optional>

#include "tests/support/qt/JanelaPrincipalTeste.h"

class TesteConfiguracao : public QObject, private JanelaPrincipalTeste {
  Q_OBJECT

 private:
  QString arquivoLog() const { return temporario->filePath("chamadas.log"); }

  std::optional<QByteArray> bytes() const {
    QFile f(arquivoIni());
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
  }

  void posicoes(int p, int m, int o) {
    QCOMPARE(porta()->currentIndex(), p);
    QCOMPARE(modelo()->currentIndex(), m);
    QCOMPARE(modo()->currentIndex(), o);
  }

 private slots:
  void init() {
    temporario = std::make_unique<QTemporaryDir>();
    QVERIFY(temporario->isValid());
    qputenv("FAKE_GRAVEX_LOG", arquivoLog().toLocal8Bit());
    caixas.caixas.clear();
  }
  void cleanup() {
    janela.reset();
    if (QFile::exists(arquivoIni()))
      QFile::setPermissions(arquivoIni(), QFile::ReadOwner | QFile::WriteOwner);
    temporario.reset();
  }

  void semArquivoMostraPrimeirasLinhasENaoCriaNada() {
    abre();
    posicoes(0, 0, 0);
    QCOMPARE(porta()->currentText(), QString("COM1"));
    QCOMPARE(modelo()->currentText(), QString("MERAK 20 ou 21"));
    QCOMPARE(modo()->currentText(), QString("Computador requisita"));
    QCOMPARE(url()->text(), QString());
    QVERIFY(!url()->isEnabled());
    QVERIFY(!QFileInfo::exists(pastaConfiguracao()));
    QVERIFY(caixas.caixas.isEmpty());
  }

  void leituraAoMostrar_data() {
    QTest::addColumn<QByteArray>("conteudo");
    QTest::addColumn<int>("porta");
    QTest::addColumn<int>("modelo");
    QTest::addColumn<int>("modo");
    QTest::addColumn<QString>("url");
    const QByteArray resto = "IModeloBalanca=3\r\nIModoOperacao=1\r\n";
    QTest::newRow("posicoes guardadas")
        << QByteArray("[Configuracao]\r\nURL=http://127.0.0.1:8080/soap/IBalanca\r\nIPortaSerial=4\r\n") + resto
        << 4 << 3 << 1 << "http://127.0.0.1:8080/soap/IBalanca";
    QTest::newRow("modelo 9") << QByteArray("[Configuracao]\r\nIModeloBalanca=9\r\n") << 0 << -1 << 0 << "";
    QTest::newRow("porta -1") << QByteArray("[Configuracao]\r\nIPortaSerial=-1\r\n") + resto << -1 << 3 << 1 << "";
    QTest::newRow("porta abc") << QByteArray("[Configuracao]\r\nIPortaSerial=abc\r\n") + resto << 0 << 3 << 1 << "";
    QTest::newRow("porta vazia") << QByteArray("[Configuracao]\r\nIPortaSerial=\r\n") + resto << 0 << 3 << 1 << "";
    QTest::newRow("porta 4294967296")
        << QByteArray("[Configuracao]\r\nIPortaSerial=4294967296\r\n") + resto << 0 << 3 << 1 << "";
    QTest::newRow("feito a mao")
        << QByteArray("; GravexMerak\n[CONFIGURACAO]\n url = \"http://h/s?a=1;b\" \n\tiportaserial = 7\n") << 7 << 0
        << 0 << "http://h/s?a=1;b";
  }
  void leituraAoMostrar() {
    QFETCH(QByteArray, conteudo);
    QFETCH(int, porta);
    QFETCH(int, modelo);
    QFETCH(int, modo);
    QFETCH(QString, url);
    guardaIni(conteudo);
    abre();
    posicoes(porta, modelo, modo);
    QCOMPARE(this->url()->text(), url);
    QVERIFY(!this->url()->isEnabled());
    QCOMPARE(conexao()->currentIndex(), 0);
    // Positions set from the file are never written back.
    QCOMPARE(bytes(), std::optional(conteudo));
    QVERIFY(caixas.caixas.isEmpty());
  }

  // A stored model outside the list: a Local reading only empties the display.
  void modeloForaDaListaNaoLe() {
    guardaIni("[Configuracao]\r\nIModeloBalanca=9\r\n");
    abre();
    peso()->setText("anterior");
    QTest::mouseClick(janela->findChild<QPushButton*>("BitBtnLerPeso"), Qt::LeftButton);
    QCOMPARE(peso()->text(), QString());
    QVERIFY(!QFile::exists(arquivoLog()));
    QVERIFY(janela->findChild<QPushButton*>("BitBtnLerPeso")->isEnabled());
  }

  // Any pick in Local mode writes all three positions, -1 for no selection,
  // editing a hand-made file in place.
  void escolhaLocalGravaAsTres() {
    guardaIni("; feito a mao\r\n[configuracao]\r\nurl = 'http://h'\r\niportaserial = -1\r\n\r\n[Outra]\r\nX=1");
    abre();
    posicoes(-1, 0, 0);
    escolhe(modelo(), 2);
    QCOMPARE(bytes(), std::optional<QByteArray>(
                          "; feito a mao\r\n[configuracao]\r\nurl = 'http://h'\r\niportaserial=-1\r\n"
                          "IModeloBalanca=2\r\nIModoOperacao=0\r\n\r\n[Outra]\r\nX=1"));
    escolhe(porta(), 5);
    QVERIFY(bytes()->contains("\r\niportaserial=5\r\nIModeloBalanca=2\r\nIModoOperacao=0\r\n"));
    QVERIFY(caixas.caixas.isEmpty());
  }

  void primeiraEscolhaCriaOArquivo() {
    abre();
    escolhe(modo(), 1);
    QCOMPARE(bytes(), std::optional<QByteArray>(
                          "[Configuracao]\r\nIPortaSerial=0\r\nIModeloBalanca=0\r\nIModoOperacao=1\r\n"));
  }

  // Remote mode writes nothing; back in Local the stored positions return.
  void remotoNaoGravaEVoltaRestaura() {
    const QByteArray guardado = "[Configuracao]\r\nIPortaSerial=2\r\nIModeloBalanca=3\r\nIModoOperacao=1\r\n";
    guardaIni(guardado);
    abre();
    escolhe(conexao(), 1);
    QVERIFY(url()->isEnabled());
    escolhe(porta(), porta()->currentIndex() == 6 ? 7 : 6);
    escolhe(modelo(), modelo()->currentIndex() == 5 ? 6 : 5);
    escolhe(modo(), modo()->currentIndex() == 0 ? 1 : 0);
    QCOMPARE(bytes(), std::optional(guardado));

    peso()->setText("1,234 kg");
    escolhe(conexao(), 0);
    posicoes(2, 3, 1);
    QVERIFY(!url()->isEnabled());
    QCOMPARE(peso()->text(), QString());
    QCOMPARE(bytes(), std::optional(guardado));
  }

  // The list reload in Local mode reads the file as it is now.
  void voltarAoLocalLeOArquivoDeAgora() {
    abre();
    escolhe(conexao(), 1);
    guardaIni("[Configuracao]\r\nIPortaSerial=7\r\nIModeloBalanca=6\r\nIModoOperacao=5\r\n");
    escolhe(conexao(), 0);
    posicoes(7, 6, -1);
  }

  // The field can only be emptied in Remote mode; what the service side
  // reports there (nothing listens on port 9) is not this test's concern.
  void fecharComURLVaziaGravaValorVazio() {
    guardaIni("[Configuracao]\r\nURL=http://127.0.0.1:9/velha\r\nIPortaSerial=1\r\n");
    abre();
    escolhe(conexao(), 1);
    url()->setFocus();
    url()->selectAll();
    QTest::keyClick(url(), Qt::Key_Delete);
    QCOMPARE(url()->text(), QString());
    QVERIFY(janela->close());
    QCOMPARE(bytes(), std::optional<QByteArray>("[Configuracao]\r\nURL=\r\nIPortaSerial=1\r\n"));

    janela.reset();
    abre();
    QCOMPARE(url()->text(), QString());
    posicoes(1, 0, 0);
  }

  void fecharSemArquivoCriaSoAURL() {
    abre();
    QVERIFY(janela->close());
    QCOMPARE(bytes(), std::optional<QByteArray>("[Configuracao]\r\nURL=\r\n"));
  }

  // The field keeps what was typed while it is disabled in Local mode, and
  // that is what the close stores.
  void fecharComURLDesabilitadaGravaOTexto() {
    abre();
    escolhe(conexao(), 1);
    url()->setFocus();
    QTest::keyClicks(url(), "http://127.0.0.1:9/soap/IBalanca");
    QTest::keyClick(conexao(), Qt::Key_Up);
    QCOMPARE(conexao()->currentIndex(), 0);
    QVERIFY(!url()->isEnabled());
    QVERIFY(janela->close());
    QCOMPARE(bytes(), std::optional<QByteArray>("[Configuracao]\r\nURL=http://127.0.0.1:9/soap/IBalanca\r\n"));
  }

  // A settings file that cannot be written: the failure report, and the
  // window closes all the same.
  void arquivoSoLeituraAoFechar() {
    const QByteArray guardado = "[Configuracao]\r\nURL=http://127.0.0.1:9/velha\r\n";
    guardaIni(guardado);
    QVERIFY(QFile::setPermissions(arquivoIni(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    abre();
    QCOMPARE(url()->text(), QString("http://127.0.0.1:9/velha"));
    QVERIFY(janela->close());
    QVERIFY(!janela->isVisible());
    QCOMPARE(caixas.caixas.size(), 1);
    QCOMPARE(caixas.caixas[0].titulo, QString("Gravexmerak"));
    QCOMPARE(caixas.caixas[0].texto, QString("Unable to write to GravexMerak.ini."));
    QVERIFY(caixas.caixas[0].icone == platform::Icone::Erro);
    QCOMPARE(bytes(), std::optional(guardado));
  }

  // A pick that cannot be written reports it; nothing reaches the file.
  void arquivoSoLeituraNaEscolha() {
    const QByteArray guardado = "[Configuracao]\r\nIPortaSerial=1\r\n";
    guardaIni(guardado);
    QVERIFY(QFile::setPermissions(arquivoIni(), QFile::ReadOwner));
    abre();
    escolhe(modelo(), 1);
    QCOMPARE(caixas.caixas.size(), 1);
    QCOMPARE(caixas.caixas[0].texto, QString("Unable to write to GravexMerak.ini."));
    QCOMPARE(bytes(), std::optional(guardado));
    QCOMPARE(modelo()->currentIndex(), 1);
  }

  // Stored bytes that are valid UTF-8 are UTF-8, any others Windows-1252;
  // the close writes the URL back in the form it was read in.
  void urlEm8Bits_data() {
    QTest::addColumn<QByteArray>("guardada");
    QTest::addColumn<QString>("campo");
    QTest::newRow("windows-1252") << QByteArray("http://127.0.0.1:9/balan\xE7\x61\x80") << QString::fromUtf8("http://127.0.0.1:9/balança€");
    QTest::newRow("utf-8") << QByteArray("http://127.0.0.1:9/balan\xC3\xA7\x61") << QString::fromUtf8("http://127.0.0.1:9/balança");
  }
  void urlEm8Bits() {
    QFETCH(QByteArray, guardada);
    QFETCH(QString, campo);
    guardaIni("[Configuracao]\r\nURL=" + guardada + "\r\n");
    abre();
    QCOMPARE(url()->text(), campo);
    QVERIFY(janela->close());
    QCOMPARE(bytes(), std::optional<QByteArray>("[Configuracao]\r\nURL=" + guardada + "\r\n"));
  }

  // A URL pasted from a terminal brings its line end: the field keeps what
  // was pasted, the file gets the URL up to the line end.
  void urlColadaComFimDeLinha_data() {
    QTest::addColumn<QString>("colada");
    QTest::newRow("LF") << QString("http://127.0.0.1:9/soap\nresto");
    QTest::newRow("CRLF") << QString("http://127.0.0.1:9/soap\r\n");
    QTest::newRow("NUL") << QString::fromUtf8("http://127.0.0.1:9/soap\0x", 25);
  }
  void urlColadaComFimDeLinha() {
    QFETCH(QString, colada);
    abre();
    url()->setText(colada);
    QVERIFY(janela->close());
    QVERIFY(caixas.caixas.isEmpty());
    QCOMPARE(bytes(), std::optional<QByteArray>("[Configuracao]\r\nURL=http://127.0.0.1:9/soap\r\n"));
    QCOMPARE(url()->text(), colada);
  }
};

QTEST_MAIN(TesteConfiguracao)
#include "TesteConfiguracao.moc"
