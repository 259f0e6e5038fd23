// What "Desconectar" and "Ler Peso" do, the same in both test tools.
#pragma once

#include <QString>
#include <string>

#include "platform/qt/Mensagens.h"

class QFont;
class QLineEdit;

namespace testtools {

// The text as the scale library takes it: 8-bit, zero-terminated.
std::string oitoBits(const QString& texto);

// "Desconectar": closes the port and says so, whatever the library did.
void desconecta(const platform::Usuario& usuario);

// Both show the busy cursor while the library's call runs, and the normal one
// again before any box.

// "Ler Peso", with no check first: the library's weight is copied into
// `peso` and shown whole in `mostrador` (in `fonte`, or as little smaller as
// the text needs) before the weight output file named in `arquivo` is
// written, so it stays shown when writing fails.
void lePeso(std::string& peso, QLineEdit* mostrador, const QFont& fonte, const QLineEdit* arquivo);

}  // namespace testtools
