// What the windows of both test tools look like beyond their .ui files: the
// fixed dialog frame, type sizes in pixels, the weight display, the lists.
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

class QComboBox;
class QLineEdit;
class QWidget;

namespace testtools {

// A window that cannot be resized, with only the close box, whose client
// area is `cliente` and whose outer top-left corner sits at `posicao`.
void molduraFixa(QWidget* janela, QPoint posicao, QSize cliente);

// The windows are laid out at 96 pixels per inch: every font the .ui file
// gives in points gets the pixel height it has there (8 pt -> 11 px,
// 10 pt -> 13 px, 12 pt -> 16 px, 14 pt -> 19 px), whatever the screen's own
// resolution.
void fontesEmPixels(QWidget* janela);

// The background of the windows: the button-face colour.
void fundoDeBotao(QWidget* janela);

// The weight display: no border, the caption-text colour behind blue type
// (a lighter blue where a dark theme makes that colour dark); the user can
// still type into it.
void mostradorDePeso(QLineEdit* mostrador);

// A list whose edit part accepts typing, with rows `alturaLinha` high.
void listaEditavel(QComboBox* lista, int alturaLinha);

// Enter presses the button that has the focus, as on the platform the
// windows were drawn for (Qt does so by itself only inside dialogs).
void enterPressionaBotoes(QWidget* janela);

// Everything above that both tools' windows get, and the weight output
// file's default name in the file name field `arquivo`.
void montaJanela(QWidget* janela, QPoint posicao, QSize cliente, QLineEdit* mostrador,
                 QLineEdit* arquivo);

// Shows `texto` in a list's edit part; a row of exactly that text becomes
// the current row, so the drop-down opens on it.
void defineTexto(QComboBox* lista, const QString& texto);

}  // namespace testtools
