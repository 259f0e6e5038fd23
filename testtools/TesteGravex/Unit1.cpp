#include "testtools/TesteGravex/Unit1.h"

#include "testtools/comum/Aparencia.h"
#include "testtools/comum/Botoes.h"
#include "scale/Codigos.h"
#include "platform/qt/CursorOcupado.h"
#include "scale/Gravex.h"
#include "platform/Biblioteca.h"
#include "ui_Unit1.h"

namespace {

constexpr QPoint kPosicao(261, 230);
constexpr QSize kAreaCliente(527, 201);
constexpr int kAlturaLinhaLista = 13;

// The code of the row whose text is exactly `texto` (same bytes, same case,
// same length), or -1 when no row is.
template <std::size_t N>
int codigoDaLinha(const std::array<std::string_view, N>& linhas, const std::string& texto) {
  for (std::size_t codigo = 0; codigo < N; ++codigo)
    if (linhas[codigo] == texto) return static_cast<int>(codigo);
  return -1;
}

}  // namespace

TForm1::TForm1(platform::Usuario usuario, QWidget* parent)
    : JanelaDeTeste(std::move(usuario), parent), ui(std::make_unique<Ui::Form1>()) {
  ui->setupUi(this);
  monta(kPosicao, kAreaCliente, ui->Edit2, ui->Edit3, {ui->Button1, ui->Button2, ui->Button3, ui->Button4});
  for (QComboBox* lista : {ui->ComboBox1, ui->ComboBox2, ui->ComboBox3})
    testtools::listaEditavel(lista, kAlturaLinhaLista);

  trata([this] { FormCreate(); });
  // The first control in tab order has the focus when the window opens.
  ui->Button1->setFocus();
}

TForm1::~TForm1() = default;

void TForm1::FormCreate() {
  for (auto linha : scale::kPortasTesteGravex) ui->ComboBox1->addItem(QString::fromUtf8(linha));
  for (auto linha : scale::kModelosTesteGravex) ui->ComboBox2->addItem(QString::fromUtf8(linha));
  for (auto linha : scale::kModosTesteGravex) ui->ComboBox3->addItem(QString::fromUtf8(linha));
  testtools::defineTexto(ui->ComboBox1, QStringLiteral("COM1"));
  testtools::defineTexto(ui->ComboBox2, QStringLiteral("MERAK 24 Ou TDK VOX"));
  testtools::defineTexto(ui->ComboBox3, QStringLiteral("Computador Requisita"));
}

// "Conectar": model and mode by the exact text the lists show, then the port.
// What the library raises goes to the default failure report as our own
// failure (platform::chamaBiblioteca).
void TForm1::Button1Click() {
  using platform::chamaBiblioteca;
  platform::CursorOcupado ocupado;
  const int modelo = codigoDaLinha(scale::kModelosTesteGravex, testtools::oitoBits(ui->ComboBox2->currentText()));
  if (modelo >= 0) chamaBiblioteca([&] { _AlteraModeloBalanca(modelo); });
  const int modo = codigoDaLinha(scale::kModosTesteGravex, testtools::oitoBits(ui->ComboBox3->currentText()));
  if (modo >= 0) chamaBiblioteca([&] { _AlteraModoOperacao(modo); });

  const QString porta = ui->ComboBox1->currentText();
  const std::string nome = testtools::oitoBits(porta);
  const bool aberta = chamaBiblioteca([&] { return _AbrePortaSerial(nome.c_str()); }) > 0;
  ocupado.libera();
  if (aberta)
    usuario_.informa(QStringLiteral("Conexão efetuada com sucesso ") + porta);
  else
    usuario_.informa(QStringLiteral("não foi possivel conectar na porta ") + porta);
}
