// TesteGravexPorta's one window: a typed port is opened through the scale
// library with "Conectar", "Ler Peso" reads, shows and writes the weight into
// the weight output file, "Desconectar" closes the port, "Sair" ends the
// program. No model and no mode are ever handed over.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "platform/qt/Mensagens.h"

namespace Ui {
class Form1;
}

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(platform::Usuario usuario, QWidget* parent = nullptr);
  ~TForm1() override;

  // The window's event handlers, by the names of their controls and events.
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();

 private:
  // Runs a handler; what escapes it goes to the default failure report.
  void trata(void (TForm1::*handler)());

  std::unique_ptr<Ui::Form1> ui;
  platform::Usuario usuario_;
  // The weight text of the last reading, the library's bytes unchanged;
  // never read back from the display.
  std::string PesoLido;
};
