#include "Unit1.h"

#include "Aparencia.h"
#include "ArquivoPeso.h"
#include "Gravex.h"
#include "ui_Unit1.h"

namespace {

constexpr QPoint kPosicao(268, 132);
constexpr QSize kAreaCliente(527, 259);

// The text as the library takes it: 8-bit, zero-terminated.
std::string oitoBits(const QString& texto) { return texto.toLocal8Bit().toStdString(); }

}  // namespace

TForm1::TForm1(plataforma::Usuario usuario, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::Form1>()), usuario_(std::move(usuario)) {
  ui->setupUi(this);
  testtools::molduraFixa(this, kPosicao, kAreaCliente);
  testtools::fontesEmPixels(this);
  testtools::fundoDeBotao(this);
  testtools::mostradorDePeso(ui->Edit2);
  testtools::enterPressionaBotoes(this);
  ui->Edit3->setText(QString::fromLocal8Bit(plataforma::nomePadraoArquivoPeso()));

  connect(ui->Button1, &QPushButton::clicked, this, [this] { trata(&TForm1::Button1Click); });
  connect(ui->Button2, &QPushButton::clicked, this, [this] { trata(&TForm1::Button2Click); });
  connect(ui->Button3, &QPushButton::clicked, this, [this] { trata(&TForm1::Button3Click); });
  connect(ui->Button4, &QPushButton::clicked, this, [this] { trata(&TForm1::Button4Click); });

  // The port field, first in tab order, has the focus when the window opens.
  ui->Edit1->setFocus();
}

TForm1::~TForm1() = default;

void TForm1::trata(void (TForm1::*handler)()) {
  plataforma::guarda(usuario_, [&] { (this->*handler)(); });
}

// "Conectar": only the port; the success message names none.
void TForm1::Button1Click() {
  if (_AbrePortaSerial(oitoBits(ui->Edit1->text()).c_str()) > 0)
    usuario_.informa(QStringLiteral("Conexão efetuada com sucesso"));
  else
    usuario_.informa(QStringLiteral("não foi possivel conectar na porta ") + ui->Edit1->text());
}

// "Desconectar": the library's result is not looked at.
void TForm1::Button2Click() {
  _FechaPortaSerial();
  usuario_.informa(QStringLiteral("Desconexão efetuada com sucesso"));
}

// "Ler Peso": as in TesteGravex, the weight is shown before the file is
// written, so it stays shown when writing fails.
void TForm1::Button3Click() {
  PesoLido = gravex::textoOuVazio(_Gravex());
  ui->Edit2->setText(QString::fromLocal8Bit(PesoLido));
  plataforma::gravaArquivoPeso(oitoBits(ui->Edit3->text()), PesoLido);
}

void TForm1::Button4Click() { close(); }
