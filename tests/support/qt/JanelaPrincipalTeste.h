// GravexMerak's window as its tests drive it: made over a temporary
// configuration folder and the recording fake scale library (the test target
// defines GRAVEX_FAKES_DIR), its controls found by name, its lists picked with
// the arrow keys as a user does, its message boxes recorded.
#pragma once

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "tests/support/qt/GravadorDeCaixas.h"
#include "tester/Principal.h"

class JanelaPrincipalTeste {
 protected:
  std::unique_ptr<QTemporaryDir> temporario;
  GravadorDeCaixas caixas;
  std::unique_ptr<TFormPrincipal> janela;

  QString pastaConfiguracao() const { return temporario->filePath("config"); }
  QString arquivoIni() const { return pastaConfiguracao() + "/GravexMerak.ini"; }
  void guardaIni(const QByteArray& conteudo) {
    QVERIFY(QDir().mkpath(pastaConfiguracao()));
    QFile f(arquivoIni());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(conteudo);
  }

  QComboBox* lista(const char* nome) { return janela->findChild<QComboBox*>(nome); }
  QComboBox* conexao() { return lista("ComboBoxConexao"); }
  QComboBox* porta() { return lista("ComboBoxPortaSerial"); }
  QComboBox* modelo() { return lista("ComboBoxModeloBalanca"); }
  QComboBox* modo() { return lista("ComboBoxModoOperacao"); }
  QLineEdit* url() { return janela->findChild<QLineEdit*>("EditURL"); }
  QLabel* peso() { return janela->findChild<QLabel*>("StaticTextPesoLido"); }
  QPushButton* botao() { return janela->findChild<QPushButton*>("BitBtnLerPeso"); }

  void abre() {
    janela = std::make_unique<TFormPrincipal>(AmbienteTestador{
        {caixas, "Gravexmerak"}, (QString(GRAVEX_FAKES_DIR) + "/completa").toStdString(),
        pastaConfiguracao().toStdString()});
    janela->show();
    QVERIFY(QTest::qWaitForWindowExposed(janela.get()));
  }

  // Picks a row with the arrow keys; every step is a pick.
  void escolhe(QComboBox* l, int linha) {
    QVERIFY2(l->currentIndex() != linha, "the row is already chosen");
    l->setFocus();
    const Qt::Key tecla = l->currentIndex() < linha ? Qt::Key_Down : Qt::Key_Up;
    while (l->currentIndex() != linha) {
      const int antes = l->currentIndex();
      QTest::keyClick(l, tecla);
      QVERIFY(l->currentIndex() != antes);
    }
  }
};
