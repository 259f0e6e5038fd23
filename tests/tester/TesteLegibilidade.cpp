// What the user of GravexMerak sees besides the values: 8-bit weights in
// their own characters, list rows readable in full, the busy cursor while a
// call blocks the window, a readable weight on a dark desktop theme.
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QtTest>
#include <dlfcn.h>

#include "platform/qt/CorDoPeso.h"
#include "platform/qt/Fontes.h"
#include "service/IBalanca.h"
#include "tests/support/ServidorSoapTeste.h"
#include "tests/support/qt/JanelaPrincipalTeste.h"

namespace {

// The cursor shape the application shows over its windows, or -1 when no
// override is in place.
int cursorDaAplicacao() {
  const QCursor* cursor = QGuiApplication::overrideCursor();
  return cursor ? static_cast<int>(cursor->shape()) : -1;
}

// What the fake library's hook saw, call by call.
QStringList cursoresNasChamadas;
void aoChamar(const char* linha) {
  cursoresNasChamadas << QString::fromUtf8(linha) + " " + QString::number(cursorDaAplicacao());
}

// The fake library held open by the test, so that its hook survives the
// tester's own loading and unloading of the same file.
class FalsaAberta {
 public:
  FalsaAberta()
      : handle_(dlopen((QString(GRAVEX_FAKES_DIR) + "/completa/libGravex.so").toLocal8Bit().constData(),
                       RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) qFatal("fake library: %s", dlerror());
    gancho(&aoChamar);
  }
  ~FalsaAberta() {
    gancho(nullptr);
    dlclose(handle_);
  }

 private:
  void gancho(void (*f)(const char*)) {
    using Define = void (*)(void (*)(const char*));
    reinterpret_cast<Define>(dlsym(handle_, "FakeGravexAoChamar"))(f);
  }
  void* handle_;
};

QPalette paletaEscura() {
  QPalette p;
  for (auto papel : {QPalette::Window, QPalette::Button, QPalette::Base})
    p.setColor(papel, QColor(0x35, 0x35, 0x35));
  for (auto papel : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
    p.setColor(papel, Qt::white);
  return p;
}

const int kOcupado = Qt::WaitCursor;

}  // namespace

class TesteLegibilidade : public QObject, private JanelaPrincipalTeste {
  Q_OBJECT

 private:
  void clica() { QTest::mouseClick(botao(), Qt::LeftButton); }

 private slots:
  void initTestCase() {
    NS_IBalanca::registraIBalanca();
    // The fonts the program itself stands in for the ones it names.
    platform::substituiFontes();
  }
  void init() {
    temporario = std::make_unique<QTemporaryDir>();
    QVERIFY(temporario->isValid());
    qputenv("FAKE_GRAVEX_LOG", temporario->filePath("chamadas.log").toLocal8Bit());
    qunsetenv("FAKE_GRAVEX_PESO");
    qunsetenv("FAKE_GRAVEX_LANCA");
    caixas.caixas.clear();
    caixas.aoMostrar = nullptr;
    cursoresNasChamadas.clear();
  }
  void cleanup() {
    janela.reset();
    QCOMPARE(cursorDaAplicacao(), -1);
  }

  // The scale library's bytes: UTF-8 where they form it, Windows-1252
  // otherwise.
  void pesoLocalEmOitoBits_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("mostrado");
    QTest::newRow("windows-1252") << QByteArray("12.3\xB0") << QString::fromUtf8("12.3°");
    QTest::newRow("utf-8") << QByteArray("12,3 kg \xC3\xA9") << QString::fromUtf8("12,3 kg é");
    QTest::newRow("1252 acima de 0x7f") << QByteArray("\x80 1,0 \xE7") << QString::fromUtf8("€ 1,0 ç");
  }
  void pesoLocalEmOitoBits() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, mostrado);
    qputenv("FAKE_GRAVEX_PESO", bytes);
    abre();  // without a settings file the lists start at their first rows
    clica();
    QCOMPARE(peso()->text(), mostrado);
  }

  // Every row of every list can be read in full in the closed list, at the
  // lists' own widths, in their own font.
  void linhasCabemNasListas() {
    abre();
    QStringList cortadas;
    for (QComboBox* l : {conexao(), porta(), modelo(), modo()}) {
      QStyleOptionComboBox opcao;
      opcao.initFrom(l);
      opcao.editable = false;
      opcao.frame = true;
      opcao.subControls = QStyle::SC_All;
      const QRect campo = l->style()->subControlRect(QStyle::CC_ComboBox, &opcao,
                                                     QStyle::SC_ComboBoxEditField, l);
      const QFontMetrics medidas(l->font());
      for (int i = 0; i < l->count(); ++i) {
        // The style draws the text one pixel inside the field on each side.
        const int largura = medidas.horizontalAdvance(l->itemText(i)) + 2;
        if (largura > campo.width())
          cortadas << QString("%1: \"%2\" needs %3 px, the field has %4 (list %5 px wide)")
                          .arg(l->objectName(), l->itemText(i))
                          .arg(largura)
                          .arg(campo.width())
                          .arg(l->width());
      }
    }
    QVERIFY2(cortadas.isEmpty(), qPrintable(cortadas.join("\n")));
  }

  // The busy cursor during every library call; the normal one again before
  // the failure report.
  void cursorOcupadoNaLeituraLocal() {
    FalsaAberta falsa;
    abre();  // without a settings file the lists start at their first rows
    clica();
    const QString ocupado = " " + QString::number(kOcupado);
    QCOMPARE(cursoresNasChamadas,
             QStringList({"_AlteraModeloBalanca 0" + ocupado, "_AlteraModoOperacao 0" + ocupado,
                          "_AbrePortaSerial \"COM1\"" + ocupado, "_Gravex" + ocupado,
                          "_FechaPortaSerial" + ocupado}));
    QCOMPARE(cursorDaAplicacao(), -1);

    qputenv("FAKE_GRAVEX_LANCA", "_Gravex");
    int cursorNaCaixa = kOcupado;
    caixas.aoMostrar = [&](const platform::Caixa&) { cursorNaCaixa = cursorDaAplicacao(); };
    clica();
    QCOMPARE(caixas.caixas.size(), 1);
    QCOMPARE(cursorNaCaixa, -1);
    QCOMPARE(cursorDaAplicacao(), -1);
  }

  // The same for the service: connecting, a reading, a change of the lists;
  // the service-unavailable box comes with the normal cursor.
  void cursorOcupadoNasChamadasAoServico() {
    tests::ServidorSoapTeste servidor;
    QStringList vistos;
    std::mutex guarda;
    servidor.AoAtender([&](const std::string& operacao) {
      std::lock_guard trava(guarda);
      vistos << QString::fromStdString(operacao) + " " + QString::number(cursorDaAplicacao());
    });
    guardaIni("[Configuracao]\r\nURL=" + QByteArray::fromStdString(servidor.Url()) + "\r\n");
    abre();
    escolhe(conexao(), 1);
    escolhe(modo(), 1);
    clica();
    QVERIFY2(caixas.caixas.isEmpty(), qPrintable(caixas.caixas.value(0).texto));
    QCOMPARE(peso()->text(), QString("12,345"));
    servidor.Roteiro("Gravex", {500, tests::ServidorSoapTeste::Falha("Balança desligada")});
    int cursorNaCaixa = kOcupado;
    caixas.aoMostrar = [&](const platform::Caixa&) { cursorNaCaixa = cursorDaAplicacao(); };
    clica();
    QCOMPARE(caixas.caixas.size(), 1);
    QCOMPARE(caixas.caixas[0].texto, QString("O serviço requisitado não está disponível"));
    QCOMPARE(cursorNaCaixa, -1);
    QCOMPARE(cursorDaAplicacao(), -1);

    std::lock_guard trava(guarda);
    const QString ocupado = " " + QString::number(kOcupado);
    QCOMPARE(vistos, QStringList({"LeConfiguracao" + ocupado, "AlteraConfiguracao" + ocupado,
                                  "Gravex" + ocupado, "Gravex" + ocupado}));
  }

  // Pure blue on a light face, as drawn; on a dark one a blue that can be
  // read against it.
  void pesoLegivelNoTemaEscuro() {
    const QPalette original = QApplication::palette();
    abre();
    QCOMPARE(peso()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    janela.reset();

    QApplication::setPalette(paletaEscura());
    abre();
    const QColor fundo = janela->palette().color(QPalette::Window);
    const QColor texto = peso()->palette().color(QPalette::WindowText);
    QApplication::setPalette(original);
    QVERIFY2(platform::contraste(texto, fundo) >= 4.5,
             qPrintable(QString("%1 on %2").arg(texto.name(), fundo.name())));
    QVERIFY(texto.blue() > texto.red() && texto.blue() > texto.green());
  }
};

QTEST_MAIN(TesteLegibilidade)
#include "TesteLegibilidade.moc"
