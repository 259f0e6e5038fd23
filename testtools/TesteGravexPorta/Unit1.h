// TesteGravexPorta's one window: a typed port is opened through the scale
// library with "Conectar", "Ler Peso" reads, shows and writes the weight into
// the weight output file, "Desconectar" closes the port, "Sair" ends the
// program. No model and no mode are ever handed over.
#pragma once

#include <memory>

#include "testtools/comum/JanelaDeTeste.h"

namespace Ui {
class Form1;
}

class TForm1 : public testtools::JanelaDeTeste {
  Q_OBJECT

 public:
  explicit TForm1(platform::Usuario usuario, QWidget* parent = nullptr);
  ~TForm1() override;

  // "Conectar"; "Desconectar", "Ler Peso" and "Sair" are the shared ones.
  void Button1Click() override;

 private:
  std::unique_ptr<Ui::Form1> ui;
};
