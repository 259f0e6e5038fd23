#include "testtools/TesteGravexPorta/Unit1.h"

#include "testtools/comum/Botoes.h"
#include "platform/qt/CursorOcupado.h"
#include "scale/Gravex.h"
#include "platform/Biblioteca.h"
#include "ui_Unit1.h"

namespace {

constexpr QPoint kPosicao(268, 132);
constexpr QSize kAreaCliente(527, 259);

}  // namespace

TForm1::TForm1(platform::Usuario usuario, QWidget* parent)
    : JanelaDeTeste(std::move(usuario), parent), ui(std::make_unique<Ui::Form1>()) {
  ui->setupUi(this);
  monta(kPosicao, kAreaCliente, ui->Edit2, ui->Edit3, {ui->Button1, ui->Button2, ui->Button3, ui->Button4});

  // The port field, first in tab order, has the focus when the window opens.
  ui->Edit1->setFocus();
}

TForm1::~TForm1() = default;

// "Conectar": only the port; the success message names none. What the
// library raises goes to the default failure report as our own failure.
void TForm1::Button1Click() {
  const std::string porta = testtools::oitoBits(ui->Edit1->text());
  platform::CursorOcupado ocupado;
  const bool aberta = platform::chamaBiblioteca([&] { return _AbrePortaSerial(porta.c_str()); }) > 0;
  ocupado.libera();
  if (aberta)
    usuario_.informa(QStringLiteral("Conexão efetuada com sucesso"));
  else
    usuario_.informa(QStringLiteral("não foi possivel conectar na porta ") + ui->Edit1->text());
}
