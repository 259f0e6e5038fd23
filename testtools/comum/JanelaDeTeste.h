// What the windows of both test tools share: the buttons "Desconectar", "Ler
// Peso" and "Sair", which do the same in both, the weight of the last reading,
// and every handler run under the default failure report. Each tool's TForm1
// adds its own "Conectar" (Button1Click) and controls.
#pragma once

#include <QFont>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/qt/Mensagens.h"

class QLineEdit;
class QPushButton;

namespace testtools {

class JanelaDeTeste : public QWidget {
  Q_OBJECT

 public:
  // The window's event handlers, by the names of their controls and events.
  virtual void Button1Click() = 0;
  void Button2Click();
  void Button3Click();
  void Button4Click();

 protected:
  JanelaDeTeste(platform::Usuario usuario, QWidget* parent);

  // Once the .ui file is set up: the looks both tools share (montaJanela),
  // with `mostrador` the weight display and `arquivo` the weight output file
  // field, and the four buttons tied to their handlers.
  void monta(QPoint posicao, QSize cliente, QLineEdit* mostrador, QLineEdit* arquivo,
             QPushButton* const (&botoes)[4]);

  // Runs a handler; what escapes it goes to the default failure report.
  void trata(const std::function<void()>& handler);

  platform::Usuario usuario_;

 private:
  QLineEdit* mostrador_ = nullptr;
  QLineEdit* arquivo_ = nullptr;
  // The display's type as the window was drawn; the display shrinks from it
  // only for a text that would not fit.
  QFont fonteDoMostrador_;
  // The weight text of the last reading, the library's bytes unchanged;
  // never read back from the display.
  std::string PesoLido;
};

}  // namespace testtools
