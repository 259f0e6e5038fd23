// The message boxes as the user gets them (the real QMessageBox, closed by
// the test as soon as it is up) and the colour of the weight.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "platform/qt/CorDoPeso.h"
#include "platform/qt/Mensagens.h"

namespace {

// Shows `caixa` through the real seam and runs `olha` on the open box.
void mostraEOlha(const platform::Caixa& caixa, const std::function<void(QMessageBox*)>& olha) {
  bool vista = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box) {
      vista = true;
      olha(box);
      box->accept();
    }
  });
  platform::MensagensModais().mostra(caixa);
  QVERIFY(vista);
}

}  // namespace

class TesteCaixasECores : public QObject {
  Q_OBJECT

 private slots:
  // A failure's text is shown as it is: no bold, no decoded entity.
  void textoSemMarcacao() {
    const QString texto = "<b>Porta</b> COM3 ocupada &lt; 2";
    mostraEOlha({"Gravexmerak", texto, platform::Icone::Erro}, [&](QMessageBox* box) {
      QCOMPARE(box->textFormat(), Qt::PlainText);
      auto* rotulo = box->findChild<QLabel*>("qt_msgbox_label");
      QVERIFY(rotulo);
      QCOMPARE(rotulo->textFormat(), Qt::PlainText);
      QCOMPARE(rotulo->text(), texto);
    });
  }

  // Centred on the screen's available area by the box's final size.
  void centradaNaTela_data() {
    QTest::addColumn<QString>("texto");
    QTest::newRow("curta") << QString("Desconexão efetuada com sucesso");
    QTest::newRow("longa") << QString("não foi possivel conectar na porta ").repeated(4);
    QTest::newRow("varias linhas") << QString("Balança desligada\n").repeated(6);
  }
  void centradaNaTela() {
    QFETCH(QString, texto);
    mostraEOlha({"Testegravex", texto, platform::Icone::Nenhum}, [&](QMessageBox* box) {
      const QPoint centro = box->frameGeometry().center();
      const QPoint esperado = box->screen()->availableGeometry().center();
      QVERIFY2((centro - esperado).manhattanLength() <= 1,
               qPrintable(QString("centre %1,%2, screen centre %3,%4, box %5x%6")
                              .arg(centro.x())
                              .arg(centro.y())
                              .arg(esperado.x())
                              .arg(esperado.y())
                              .arg(box->width())
                              .arg(box->height())));
    });
  }

  void luminanciaEContraste() {
    QCOMPARE(platform::contraste(Qt::white, Qt::black), 21.0);
    QCOMPARE(platform::contraste(Qt::black, Qt::white), 21.0);
    QCOMPARE(platform::contraste(QColor(0x77, 0x77, 0x77), QColor(0x77, 0x77, 0x77)), 1.0);
    QVERIFY(qAbs(platform::luminanciaRelativa(QColor(0, 0, 255)) - 0.0722) < 1e-9);
    // The WCAG example: #777 on white just misses 4.5:1.
    QVERIFY(qAbs(platform::contraste(QColor(0x77, 0x77, 0x77), Qt::white) - 4.48) < 0.01);
  }

  // Pure blue on light faces, as drawn; on dark ones the least lightened
  // blue that reaches 4.5:1.
  void azulDoPeso_data() {
    QTest::addColumn<QColor>("fundo");
    QTest::addColumn<bool>("escuro");
    QTest::newRow("Fusion claro") << QColor(0xef, 0xef, 0xef) << false;
    QTest::newRow("branco") << QColor(Qt::white) << false;
    QTest::newRow("face do Windows") << QColor(0xd4, 0xd0, 0xc8) << false;
    QTest::newRow("Fusion escuro") << QColor(0x35, 0x35, 0x35) << true;
    QTest::newRow("Breeze escuro") << QColor(0x31, 0x36, 0x3b) << true;
    QTest::newRow("Adwaita escuro") << QColor(0x24, 0x24, 0x24) << true;
    QTest::newRow("preto") << QColor(Qt::black) << true;
    QTest::newRow("cinza escuro médio") << QColor(0x55, 0x55, 0x55) << true;
  }
  void azulDoPeso() {
    QFETCH(QColor, fundo);
    QFETCH(bool, escuro);
    const QColor azul = platform::azulDoPeso(fundo);
    QCOMPARE(platform::ehEscuro(fundo), escuro);
    if (!escuro) {
      QCOMPARE(azul, QColor(0, 0, 255));
      return;
    }
    QVERIFY2(platform::contraste(azul, fundo) >= platform::kContrasteMinimo,
             qPrintable(azul.name() + " on " + fundo.name()));
    QCOMPARE(azul.blue(), 255);
    QVERIFY(azul.red() < 255);
    // One step less white would not reach it.
    const QColor menos(azul.red() - 1, azul.green() - 1, 255);
    QVERIFY(platform::contraste(menos, fundo) < platform::kContrasteMinimo);
  }
};

QTEST_MAIN(TesteCaixasECores)
#include "TesteCaixasECores.moc"
