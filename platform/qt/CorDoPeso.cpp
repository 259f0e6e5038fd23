/*
 * Picks a readable weight colour for the window's background by WCAG 2 contrast.
 * luminanciaRelativa linearises each sRGB channel, and contraste compares two luminances.
 * azulDoPeso raises the red and green of pure blue together until kContrasteMinimo is reached.
 */
#include "platform/qt/CorDoPeso.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

double linear(double canal) {
  return canal <= 0.04045 ? canal / 12.92 : std::pow((canal + 0.055) / 1.055, 2.4);
}

}  // namespace

double luminanciaRelativa(const QColor& cor) {
  const QColor rgb = cor.toRgb();
  return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contraste(const QColor& a, const QColor& b) {
  const double la = luminanciaRelativa(a);
  const double lb = luminanciaRelativa(b);
  // The added 0.05 keeps the ratio finite against black: white on black gives 1.05/0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool ehEscuro(const QColor& fundo) { return fundo.toHsl().lightnessF() < 0.5; }

QColor azulDoPeso(const QColor& fundo) {
  const QColor azul(0, 0, 255);
  if (!ehEscuro(fundo)) return azul;
  // Blue mixed with ever more white keeps its hue and gains luminance.
  for (int branco = 0; branco <= 255; ++branco) {
    const QColor cor(branco, branco, 255);
    if (contraste(cor, fundo) >= kContrasteMinimo) return cor;
  }
  return QColor(255, 255, 255);
}

}  // namespace platform
