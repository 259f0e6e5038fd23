// The windows speak Brazilian Portuguese whatever the user's language: their
// texts are the system's own, so Qt's standard texts (the edit fields'
// context menu, "Cancelar" on standard buttons) and our own failure texts
// that reach a window follow them, not LANG.
#pragma once

#include <QApplication>

namespace platform {

// After the QApplication exists (it sets the locale from the environment)
// and before any window: installs Qt's pt_BR translation, when the system
// has it, and turns our own gettext domain to pt_BR.
void traduzJanelas(QApplication& aplicacao);

}  // namespace platform
