// TesteGravex's one window: port, model and mode are picked (or typed) in
// three lists; "Conectar" hands model and mode to the scale library and opens
// the port, "Ler Peso" reads, shows and writes the weight into the weight
// output file, "Desconectar" closes the port, "Sair" ends the program.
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
  void FormCreate();

 private:
  std::unique_ptr<Ui::Form1> ui;
};
