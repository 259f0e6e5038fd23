// The weight is shown in pure blue on the window's light face. On a dark
// desktop theme that blue on dark grey is hardly readable, so there it
// becomes a lighter blue that keeps the contrast asked of text (WCAG 2).
#pragma once

#include <QColor>

namespace platform {

// Contrast that normal text needs against what is behind it.
inline constexpr double kContrasteMinimo = 4.5;

// Relative luminance of an sRGB colour, 0 (black) to 1 (white).
double luminanciaRelativa(const QColor& cor);

// Contrast ratio of two colours, 1 to 21, whichever is the lighter.
double contraste(const QColor& a, const QColor& b);

// A background whose HSL lightness is below one half.
bool ehEscuro(const QColor& fundo);

// The weight's colour in front of `fundo`: pure blue when `fundo` is light;
// otherwise the least lightened blue with kContrasteMinimo against it (white
// where not even that reaches it).
QColor azulDoPeso(const QColor& fundo);

}  // namespace platform
