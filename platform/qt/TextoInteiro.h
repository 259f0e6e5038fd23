// A weight is read from across the room in a large type, and a cut weight
// reads as another number: where a text would not fit its display in the
// type the window was drawn with, the type shrinks just enough for the whole
// text to fit. It never grows past the drawn size, and a text that fits keeps
// that size.
#pragma once

#include <QFont>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;

namespace platform {

// The largest size of `desenhada`, in its own unit (pixels or points) and
// never above it, whose font `cabe`; `desenhada` itself when it fits, the
// smallest size when none does.
QFont fonteQueCabe(const QFont& desenhada, const std::function<bool(const QFont&)>& cabe);

// Shows `texto` in the display, in `desenhada` or as little smaller as the
// whole text needs.
void mostraInteiro(QLabel* mostrador, const QString& texto, const QFont& desenhada);
void mostraInteiro(QLineEdit* mostrador, const QString& texto, const QFont& desenhada);

}  // namespace platform
