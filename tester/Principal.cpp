#include "tester/Principal.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QPalette>
#include <QScreen>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cassert>
#include <string>

#include "scale/Codigos.h"
#include "platform/qt/CorDoPeso.h"
#include "platform/qt/CursorOcupado.h"
#include "platform/qt/TextoInteiro.h"
#include "tester/Icone.h"
#include "tester/Posicao.h"
#include "platform/LeituraLocal.h"
#include "ui_Principal.h"

namespace {

// Sizes of the weight display's type, by the model chosen.
constexpr int kPontosTextoLongo = 10;
constexpr int kPontosTextoCurto = 40;

// The window's outer size, frame included, where a window manager draws one.
constexpr QSize kTamanhoExterno(665, 220);

// The settings file, its one section and its keys.
constexpr const char* kArquivoConfiguracao = "GravexMerak.ini";
constexpr const char* kSecao = "Configuracao";
constexpr const char* kChaveURL = "URL";
constexpr const char* kChavePorta = "IPortaSerial";
constexpr const char* kChaveModelo = "IModeloBalanca";
constexpr const char* kChaveModo = "IModoOperacao";

// The lists' rows are 13 pixels high, whatever the style would make of them.
constexpr int kAlturaLinhaLista = 13;

class LinhaDeAlturaFixa : public QStyledItemDelegate {
 public:
  explicit LinhaDeAlturaFixa(QObject* dono) : QStyledItemDelegate(dono) {}
  QSize sizeHint(const QStyleOptionViewItem& opcao, const QModelIndex& indice) const override {
    return {QStyledItemDelegate::sizeHint(opcao, indice).width(), kAlturaLinhaLista};
  }
};

// Keeps the button disabled for as long as a reading runs. Disabling the
// focused button sends the focus on to the connection list, where the next
// arrow key would switch the connection: the focus comes back with it.
class BotaoOcupado {
 public:
  explicit BotaoOcupado(QWidget* botao) : botao_(botao), tinhaFoco_(botao->hasFocus()) {
    botao_->setEnabled(false);
  }
  ~BotaoOcupado() {
    botao_->setEnabled(true);
    if (tinhaFoco_) botao_->setFocus(Qt::OtherFocusReason);
  }
  BotaoOcupado(const BotaoOcupado&) = delete;
  BotaoOcupado& operator=(const BotaoOcupado&) = delete;

 private:
  QWidget* botao_;
  bool tinhaFoco_;
};

}  // namespace

TFormPrincipal::TFormPrincipal(AmbienteTestador ambiente, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::FormPrincipal>()), ambiente_(std::move(ambiente)) {
  ui->setupUi(this);
  // The window's face is the colour of a button's face, whatever the style
  // gives windows.
  QPalette paleta = palette();
  paleta.setColor(QPalette::Window, paleta.color(QPalette::Button));
  setPalette(paleta);
  // The weight stands on that face: pure blue, lighter where the face is dark.
  QPalette paletaPeso = ui->StaticTextPesoLido->palette();
  paletaPeso.setColor(QPalette::WindowText, platform::azulDoPeso(paleta.color(QPalette::Window)));
  ui->StaticTextPesoLido->setPalette(paletaPeso);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  for (QComboBox* lista : {ui->ComboBoxConexao, ui->ComboBoxPortaSerial, ui->ComboBoxModeloBalanca,
                           ui->ComboBoxModoOperacao})
    lista->setItemDelegate(new LinhaDeAlturaFixa(lista));
  setWindowIcon(iconeGravexMerak());
  ajustaRotulos();
  ui->ComboBoxConexao->setFocus();
  ligaEventos();
}

TFormPrincipal::~TFormPrincipal() {
  FormDestroy();
  Balanca.reset();
  destroiProxy();
}

// ---------------------------------------------------------------------------
// Event wiring. Only the user's own actions reach the handlers: a list's
// "activated" signal comes from a pick, never from a position set in code,
// and the URL field's exit is its focus moving to another control.

void TFormPrincipal::ligaEventos() {
  connect(ui->ComboBoxConexao, &QComboBox::activated, this,
          [this] { trata(&TFormPrincipal::ComboBoxConexaoChange); });
  for (QComboBox* lista : {ui->ComboBoxPortaSerial, ui->ComboBoxModeloBalanca, ui->ComboBoxModoOperacao})
    connect(lista, &QComboBox::activated, this,
            [this] { trata(&TFormPrincipal::ComboBoxConfiguracaoChange); });
  connect(ui->BitBtnLerPeso, &QPushButton::clicked, this,
          [this] { trata(&TFormPrincipal::BitBtnLerPesoClick); });
  ui->EditURL->installEventFilter(this);
}

bool TFormPrincipal::eventFilter(QObject* objeto, QEvent* event) {
  if (objeto == ui->EditURL && event->type() == QEvent::FocusOut) {
    // Focus that leaves with the whole window (another window, a popup) has
    // not left the field for another control.
    const auto motivo = static_cast<QFocusEvent*>(event)->reason();
    if (motivo != Qt::ActiveWindowFocusReason && motivo != Qt::PopupFocusReason)
      trata(&TFormPrincipal::EditURLExit);
  }
  return QWidget::eventFilter(objeto, event);
}

void TFormPrincipal::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (mostrada_ || event->spontaneous()) return;
  mostrada_ = true;
  ajustaMoldura();
  trata(&TFormPrincipal::FormShow);
}

void TFormPrincipal::closeEvent(QCloseEvent* event) {
  trata(&TFormPrincipal::FormClose);
  event->accept();
}

// Labels size themselves to their text, from their left edge, so that a
// font wider than the one the window was drawn with never cuts a caption.
void TFormPrincipal::ajustaRotulos() {
  for (QLabel* rotulo : {ui->LabelConexao, ui->LabelURL, ui->LabelPortaSerial,
                         ui->LabelModeloBalanca, ui->LabelModoOperacao})
    rotulo->resize(qMax(rotulo->width(), rotulo->sizeHint().width()), rotulo->height());
}

// Sizes the window so that, frame included, it measures 665 x 220 where a
// window manager draws a frame (the panel always fits the client area), and
// centres it on its screen.
void TFormPrincipal::ajustaMoldura() {
  const QSize moldura = frameGeometry().size() - geometry().size();
  const QSize minimo(ui->PanelComunicacao->geometry().right() + 1,
                     ui->PanelComunicacao->geometry().bottom() + 1);
  if (!moldura.isEmpty()) resize((kTamanhoExterno - moldura).expandedTo(minimo));
  if (const QScreen* tela = screen()) {
    QRect externo = frameGeometry();
    externo.moveCenter(tela->availableGeometry().center());
    move(externo.topLeft());
  }
}

// ---------------------------------------------------------------------------
// Handlers

void TFormPrincipal::FormShow() {
  // One read of the file serves every key.
  platform::ArquivoIni ini = arquivoConfiguracao();
  ini.carrega();
  LeURL(ini);
  LeConfiguracaoLocal(ini);
}

void TFormPrincipal::ComboBoxConexaoChange() {
  if (ui->ComboBoxConexao->currentIndex() != 0) {
    ui->EditURL->setEnabled(true);
    if (Balanca) {
      // Unguarded: a failure reaches the report, after the cursor is back.
      platform::CursorOcupado ocupado;
      const int32_t palavra = Balanca->LeConfiguracao();
      ocupado.libera();
      MostraConfiguracao(palavra);
    } else if (ui->EditURL->text().isEmpty())
      LimpaSelecao();
    else
      ConectaServico();
  } else {
    ui->EditURL->setEnabled(false);
    LeConfiguracaoLocal(arquivoConfiguracao().carrega());
  }
  ui->StaticTextPesoLido->clear();
}

void TFormPrincipal::EditURLExit() {
  if (ui->EditURL->text() == UltimaURL) return;
  // An emptied field keeps the connection held so far.
  if (ui->EditURL->text().isEmpty())
    LimpaSelecao();
  else
    ConectaServico();
  UltimaURL = ui->EditURL->text();
  ui->StaticTextPesoLido->clear();
}

void TFormPrincipal::ComboBoxConfiguracaoChange() {
  if (ui->ComboBoxConexao->currentIndex() == 0) {
    platform::ArquivoIni ini = arquivoConfiguracao();
    GravaConfiguracaoLocal(ini);
  } else if (Balanca) {
    // Unguarded; a list with no selection packs as -1 in its place.
    platform::CursorOcupado ocupado;
    Balanca->AlteraConfiguracao(NS_IBalanca::empacotaConfiguracao(
        ui->ComboBoxPortaSerial->currentIndex(), ui->ComboBoxModeloBalanca->currentIndex(),
        ui->ComboBoxModoOperacao->currentIndex()));
  }
}

void TFormPrincipal::BitBtnLerPesoClick() {
  ajustaTamanhoDoPeso();
  ui->StaticTextPesoLido->clear();
  if (ui->ComboBoxConexao->currentIndex() == 0)
    LeituraLocal();
  else
    LeituraRemota();
}

// A failed write is reported by the guard around this handler, and the
// window closes all the same: refusing to close would trap a user whose
// settings file cannot be written.
void TFormPrincipal::FormClose() {
  platform::ArquivoIni ini = arquivoConfiguracao();
  GravaURL(ini);
}

void TFormPrincipal::FormDestroy() { Balanca.reset(); }

// ---------------------------------------------------------------------------
// Steps

void TFormPrincipal::ajustaTamanhoDoPeso() {
  fontePeso_ = ui->StaticTextPesoLido->font();
  fontePeso_.setPointSize(scale::modeloDeTextoLongo(ui->ComboBoxModeloBalanca->currentIndex())
                              ? kPontosTextoLongo
                              : kPontosTextoCurto);
  ui->StaticTextPesoLido->setFont(fontePeso_);
}

// The library's bytes as characters, the whole text in view.
void TFormPrincipal::mostraPeso(const std::string& peso) {
  platform::mostraInteiro(ui->StaticTextPesoLido, QString::fromStdString(platform::paraUtf8(peso)), fontePeso_);
}

void TFormPrincipal::LeituraLocal() {
  // A list without a selection shows an empty text: nothing is read.
  if (ui->ComboBoxPortaSerial->currentText().isEmpty() ||
      ui->ComboBoxModeloBalanca->currentText().isEmpty() ||
      ui->ComboBoxModoOperacao->currentText().isEmpty())
    return;

  BotaoOcupado ocupado(ui->BitBtnLerPeso);
  // A failure leaves this scope before the report shows it: the report comes
  // with the normal cursor.
  platform::CursorOcupado cursor;
  // A library that cannot be loaded is no failure here: nothing is shown.
  auto balanca = platform::BalancaLocal::tentaVincular(ambiente_.diretorioBiblioteca, scale::kNomeBiblioteca);
  if (!balanca) return;

  // Whatever the library raises arrives as our own failure, after the
  // library has let go of it; the library is released before the failure
  // report reads it.
  balanca->le(ui->ComboBoxPortaSerial->currentText().toLocal8Bit().toStdString(),
              ui->ComboBoxModeloBalanca->currentIndex(), ui->ComboBoxModoOperacao->currentIndex(),
              platform::OrdemDaLeitura::TodasAsChamadas,
              [&](const std::string& peso) { mostraPeso(peso); });
  balanca->libera();
}

void TFormPrincipal::LeituraRemota() {
  BotaoOcupado ocupado(ui->BitBtnLerPeso);
  try {
    // Left before the message below: the box comes with the normal cursor.
    platform::CursorOcupado cursor;
    if (!Balanca) throw platform::Falha("Nenhum serviço conectado");
    mostraPeso(Balanca->Gravex());
  } catch (...) {
    mostraServicoIndisponivel();  // while the button is still disabled
  }
}

// ---------------------------------------------------------------------------
// Remote scale service

// A new proxy for the URL field's text, and the service's configuration in
// the lists. Reports its own failures and passes none on.
void TFormPrincipal::ConectaServico() {
  try {
    platform::CursorOcupado cursor;
    Balanca.reset();
    destroiProxy();
    HTTPRIO1 = std::make_unique<service::THTTPRIO>();
    HTTPRIO1->defineUrl(ui->EditURL->text().toStdString());
    if (HTTPRIO1->QueryInterface(Balanca) == service::S_OK)
      MostraConfiguracao(Balanca->LeConfiguracao());
    else
      LimpaSelecao();
  } catch (...) {
    LimpaSelecao();
    mostraServicoIndisponivel();
  }
}

// Fields outside their list's rows leave that list with no selection.
void TFormPrincipal::MostraConfiguracao(int32_t palavra) {
  const NS_IBalanca::CamposConfiguracao campos = NS_IBalanca::desempacotaConfiguracao(palavra);
  definePosicao(ui->ComboBoxModoOperacao, campos.modo);
  definePosicao(ui->ComboBoxModeloBalanca, campos.modelo);
  definePosicao(ui->ComboBoxPortaSerial, campos.porta);
}

void TFormPrincipal::LimpaSelecao() {
  definePosicao(ui->ComboBoxPortaSerial, -1);
  definePosicao(ui->ComboBoxModeloBalanca, -1);
  definePosicao(ui->ComboBoxModoOperacao, -1);
}

void TFormPrincipal::mostraServicoIndisponivel() {
  ambiente_.usuario.mensagens.mostra(
      {"Atenção", "O serviço requisitado não está disponível", platform::Icone::Nenhum});
}

// The interface taken from the proxy must have been released first.
void TFormPrincipal::destroiProxy() {
  assert(!HTTPRIO1 || HTTPRIO1->referenciasVivas() == 0);
  HTTPRIO1.reset();
}

// ---------------------------------------------------------------------------
// Settings file

platform::ArquivoIni TFormPrincipal::arquivoConfiguracao() const {
  return platform::ArquivoIni(ambiente_.diretorioConfiguracao, kArquivoConfiguracao);
}

void TFormPrincipal::LeURL(const platform::ArquivoIni& ini) {
  const platform::Texto8Bits url = platform::decodifica8Bits(ini.leTexto(kSecao, kChaveURL, ""));
  formaURL_ = url.forma;
  UltimaURL = QString::fromStdString(url.utf8);
  ui->EditURL->setText(UltimaURL);
}

// Positions are set as read: the list turns one outside its rows into no
// selection, and setting them runs no change handler.
void TFormPrincipal::LeConfiguracaoLocal(const platform::ArquivoIni& ini) {
  definePosicao(ui->ComboBoxPortaSerial, ini.leInteiro(kSecao, kChavePorta, 0));
  definePosicao(ui->ComboBoxModeloBalanca, ini.leInteiro(kSecao, kChaveModelo, 0));
  definePosicao(ui->ComboBoxModoOperacao, ini.leInteiro(kSecao, kChaveModo, 0));
}

void TFormPrincipal::GravaConfiguracaoLocal(platform::ArquivoIni& ini) {
  ini.gravaInteiro(kSecao, kChavePorta, ui->ComboBoxPortaSerial->currentIndex());
  ini.gravaInteiro(kSecao, kChaveModelo, ui->ComboBoxModeloBalanca->currentIndex());
  ini.gravaInteiro(kSecao, kChaveModo, ui->ComboBoxModoOperacao->currentIndex());
}

// A URL pasted from a terminal brings its line end: what follows the first
// CR, LF or NUL is not part of it, and the file could not hold it.
void TFormPrincipal::GravaURL(platform::ArquivoIni& ini) {
  std::string url = ui->EditURL->text().toStdString();
  url.resize(std::min(url.size(), url.find_first_of(std::string_view("\r\n\0", 3))));
  ini.gravaTexto(kSecao, kChaveURL, platform::codifica8Bits(url, formaURL_));
}
