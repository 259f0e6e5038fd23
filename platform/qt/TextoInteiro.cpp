#include "platform/qt/TextoInteiro.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// A QLineEdit keeps this many pixels clear on each side of its text, and
// scrolls (hiding the text's start behind the cursor at its end) as soon as
// the text, one pixel for the cursor and the font's overhangs do not fit
// between them.
constexpr int kMargemDaLinha = 2;

QFont comTamanho(QFont fonte, bool emPixels, int tamanho) {
  if (emPixels)
    fonte.setPixelSize(tamanho);
  else
    fonte.setPointSize(tamanho);
  return fonte;
}

}  // namespace

QFont fonteQueCabe(const QFont& desenhada, const std::function<bool(const QFont&)>& cabe) {
  if (cabe(desenhada)) return desenhada;
  const bool emPixels = desenhada.pixelSize() > 0;
  const double tamanho = emPixels ? desenhada.pixelSize() : desenhada.pointSizeF();
  // Whole steps down from just below the drawn size; bounded by that size.
  int t = static_cast<int>(std::ceil(tamanho)) - 1;
  for (; t > 1; --t) {
    const QFont menor = comTamanho(desenhada, emPixels, t);
    if (cabe(menor)) return menor;
  }
  return comTamanho(desenhada, emPixels, std::max(t, 1));
}

void mostraInteiro(QLabel* mostrador, const QString& texto, const QFont& desenhada) {
  const int largura = mostrador->contentsRect().width() - 2 * mostrador->margin();
  mostrador->setFont(fonteQueCabe(desenhada, [&](const QFont& f) {
    return texto.isEmpty() || QFontMetrics(f, mostrador).horizontalAdvance(texto) <= largura;
  }));
  mostrador->setText(texto);
}

void mostraInteiro(QLineEdit* mostrador, const QString& texto, const QFont& desenhada) {
  // The text's room as QLineEdit paints it: its contents, less the frame the
  // style draws, the text margins and its own margins.
  QStyleOptionFrame opcao;
  opcao.initFrom(mostrador);
  opcao.rect = mostrador->contentsRect();
  opcao.lineWidth =
      mostrador->hasFrame() ? mostrador->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opcao, mostrador) : 0;
  opcao.midLineWidth = 0;
  opcao.state |= QStyle::State_Sunken;
  const QRect conteudo = mostrador->style()
                             ->subElementRect(QStyle::SE_LineEditContents, &opcao, mostrador)
                             .marginsRemoved(mostrador->textMargins());
  const int largura = conteudo.width() - 2 * kMargemDaLinha;
  mostrador->setFont(fonteQueCabe(desenhada, [&](const QFont& f) {
    const QFontMetrics m(f, mostrador);
    const int esquerda = std::max(0, -m.minLeftBearing());
    const int direita = std::max(0, -m.minRightBearing());
    return texto.isEmpty() || 2 * esquerda + m.horizontalAdvance(texto) + 1 + direita <= largura;
  }));
  mostrador->setText(texto);
}

}  // namespace platform
