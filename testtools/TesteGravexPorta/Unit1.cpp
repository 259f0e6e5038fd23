#include "testtools/TesteGravexPorta/Unit1.h"

#include "testtools/comum/Aparencia.h"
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
    : QWidget(parent), ui(std::make_unique<Ui::Form1>()), usuario_(std::move(usuario)) {
  ui->setupUi(this);
  testtools::montaJanela(this, kPosicao, kAreaCliente, ui->Edit2, ui->Edit3);

  connect(ui->Button1, &QPushButton::clicked, this, [this] { trata(&TForm1::Button1Click); });
  connect(ui->Button2, &QPushButton::clicked, this, [this] { trata(&TForm1::Button2Click); });
  connect(ui->Button3, &QPushButton::clicked, this, [this] { trata(&TForm1::Button3Click); });
  connect(ui->Button4, &QPushButton::clicked, this, [this] { trata(&TForm1::Button4Click); });

  // The port field, first in tab order, has the focus when the window opens.
  ui->Edit1->setFocus();
}

TForm1::~TForm1() = default;

void TForm1::trata(void (TForm1::*handler)()) {
  platform::guarda(usuario_, [&] { (this->*handler)(); });
}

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

// "Desconectar": the library's result is not looked at.
void TForm1::Button2Click() { testtools::desconecta(usuario_); }

// "Ler Peso": as in TesteGravex, the weight is shown before the file is
// written, so it stays shown when writing fails.
void TForm1::Button3Click() { testtools::lePeso(PesoLido, ui->Edit2, ui->Edit3); }

void TForm1::Button4Click() { close(); }
