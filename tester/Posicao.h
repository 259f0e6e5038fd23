// List positions as the program sets them: a position outside the rows
// leaves the list with no selection (-1).
#pragma once

#include <QComboBox>

inline void definePosicao(QComboBox* lista, int posicao) {
  lista->setCurrentIndex(posicao >= 0 && posicao < lista->count() ? posicao : -1);
}
