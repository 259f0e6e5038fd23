#include "testtools/comum/Aparencia.h"

#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QWidget>
#include <cmath>

#include "platform/ArquivoPeso.h"
#include "platform/qt/CorDoPeso.h"

namespace testtools {

namespace {

constexpr double kPixelsPorPonto = 96.0 / 72.0;

QFont emPixels(QFont fonte) {
  if (fonte.pointSizeF() > 0)
    fonte.setPixelSize(static_cast<int>(std::lround(fonte.pointSizeF() * kPixelsPorPonto)));
  return fonte;
}

// Rows of a fixed height, whatever the style would make of them.
class LinhaDeAlturaFixa : public QStyledItemDelegate {
 public:
  LinhaDeAlturaFixa(int altura, QObject* dono) : QStyledItemDelegate(dono), altura_(altura) {}
  QSize sizeHint(const QStyleOptionViewItem& opcao, const QModelIndex& indice) const override {
    return {QStyledItemDelegate::sizeHint(opcao, indice).width(), altura_};
  }

 private:
  int altura_;
};

}  // namespace

void molduraFixa(QWidget* janela, QPoint posicao, QSize cliente) {
  janela->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint);
  janela->setFixedSize(cliente);
  // move() places a top-level window by its outer frame: the position is
  // that of the window's top-left corner on the screen, frame included.
  janela->move(posicao);
}

void fontesEmPixels(QWidget* janela) {
  // Parents first: a control that sets only "bold" takes its size from them.
  janela->setFont(emPixels(janela->font()));
  for (QWidget* controle : janela->findChildren<QWidget*>())
    if (controle->testAttribute(Qt::WA_SetFont)) controle->setFont(emPixels(controle->font()));
}

void fundoDeBotao(QWidget* janela) {
  QPalette paleta = janela->palette();
  paleta.setColor(QPalette::Window, paleta.color(QPalette::Button));
  janela->setPalette(paleta);
}

void mostradorDePeso(QLineEdit* mostrador) {
  mostrador->setFrame(false);
  QPalette paleta = mostrador->palette();
  // The text colour of a title bar: the palette's text on highlight.
  paleta.setColor(QPalette::Base, paleta.color(QPalette::HighlightedText));
  // Blue, lighter where that colour is dark.
  paleta.setColor(QPalette::Text, platform::azulDoPeso(paleta.color(QPalette::Base)));
  mostrador->setPalette(paleta);
}

void listaEditavel(QComboBox* lista, int alturaLinha) {
  lista->setEditable(true);
  // Typing must never add rows: the rows are the program's.
  lista->setInsertPolicy(QComboBox::NoInsert);
  // Completion may finish a row but never change the case of what was
  // typed: a text that differs from a row in case equals no row.
  lista->completer()->setCaseSensitivity(Qt::CaseSensitive);
  lista->setItemDelegate(new LinhaDeAlturaFixa(alturaLinha, lista));
}

void enterPressionaBotoes(QWidget* janela) {
  for (QPushButton* botao : janela->findChildren<QPushButton*>()) botao->setAutoDefault(true);
}

void defineTexto(QComboBox* lista, const QString& texto) {
  lista->setCurrentIndex(lista->findText(texto, Qt::MatchExactly | Qt::MatchCaseSensitive));
  lista->setEditText(texto);
}

void montaJanela(QWidget* janela, QPoint posicao, QSize cliente, QLineEdit* mostrador,
                 QLineEdit* arquivo) {
  molduraFixa(janela, posicao, cliente);
  fontesEmPixels(janela);
  fundoDeBotao(janela);
  mostradorDePeso(mostrador);
  enterPressionaBotoes(janela);
  arquivo->setText(QString::fromLocal8Bit(platform::nomePadraoArquivoPeso()));
}

}  // namespace testtools
