/*
 * The workbench window. The Scales tab lists rows built by Alcance (local ports, the site's
 * addresses, the last service answer), runs detection on them and writes a mapping line. The Live
 * tab drives a SessaoAoVivo and shows its frames. The Verification tab walks ensaio_ through
 * proposed points using live readings. Detection and the live session report from their own
 * threads through callbacks that post to this window with Qt::QueuedConnection, each tagged with
 * geracao_ so that work from a stopped or replaced run is dropped. The site sitio_ is loaded at
 * start, saved on close and after mapping, reports and imports, and can be exported.
 */
#include "bancada/Bancada.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QFontDatabase>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeySequence>
#include <QShortcut>
#include <QTableWidgetItem>
#include <QTimer>

#include <sstream>

#include "bancada/Envio.h"
#include "platform/Texto.h"
#include "relatorio/Relatorio.h"
#include "verificacao/Tolerancia.h"
#include "gravexlib/DeteccaoNoAlvo.h"
#include "gravexlib/portas/ArquivoDaEdicao.h"
#include "gravexlib/portas/Descoberta.h"
#include "gravexlib/portas/EdicaoMapeamento.h"
#include "platform/Erros.h"
#include "platform/Traducao.h"
#include "platform/qt/CorDoPeso.h"
#include "platform/qt/TextoInteiro.h"
#include "service/TransporteHttp.h"
#include "ui_Bancada.h"

namespace bancada {

namespace {

// A translated text (_() marks it for gettext) as Qt takes it.
QString t(const char* traduzido) { return QString::fromUtf8(traduzido); }
QString q(const std::string& s) { return QString::fromStdString(s); }

// How long "placed" waits for a stable reading.
constexpr int kEsperaDoPontoMs = 10000;
// The frames a report keeps, the last ones.
constexpr std::size_t kQuadrosNoRelatorio = 50;

// Each enumerator is a column index, and the last one counts the columns; the same holds for
// Coluna.
enum ColunaDoPonto { Ponto, Carga, Lido, Erro, Limite, Veredito, ColunasDoPonto };

enum Coluna { Onde, Mapeada, Nome, Lugar, Descricao, Acesso, Detentores, Colunas };

// Splits on whitespace: "/dev/ttyS0 9600 8N1" gives three words, and an empty or blank text gives
// none.
std::vector<std::string> palavrasDe(const std::string& texto) {
  std::istringstream entrada(texto);
  std::vector<std::string> palavras;
  for (std::string p; entrada >> p;) palavras.push_back(p);
  return palavras;
}

// The first of "COM1, COM3".
std::string primeiroNome(const std::string& nomes) { return nomes.substr(0, nomes.find(',')); }

// A value outside these cases gives an empty text.
QString textoDoEstado(protocolos::Estado e) {
  switch (e) {
    case protocolos::Estado::Ok: return t(_("valid"));
    case protocolos::Estado::Instavel: return t(_("moving"));
    case protocolos::Estado::Negativo: return t(_("negative"));
    case protocolos::Estado::Sobrecarga: return t(_("overload"));
    case protocolos::Estado::Subcarga: return t(_("underload"));
    case protocolos::Estado::SemResposta: return t(_("no answer"));
    case protocolos::Estado::Ilegivel: return t(_("garbled"));
    case protocolos::Estado::Desconectada: return t(_("disconnected"));
  }
  return {};
}

}  // namespace

JanelaBancada::JanelaBancada(AmbienteBancada ambiente, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::JanelaBancada>()), ambiente_(std::move(ambiente)) {
  // setupUi must come first, because every line after it reaches widgets through ui.
  ui->setupUi(this);
  // The columns before their titles (poeTextos).
  ui->tabelaBalancas->setColumnCount(Colunas);
  ui->tabelaPontos->setColumnCount(ColunasDoPonto);
  poeTextos();
  ui->tabelaBalancas->horizontalHeader()->setStretchLastSection(true);
  ui->tabelaBalancas->verticalHeader()->hide();
  ui->comboForma->addItems({t(_("text")), t(_("hex"))});
  ui->comboClasse->addItems({"I", "II", "III", "IIII"});
  // Index 2 is "III", the default class.
  ui->comboClasse->setCurrentIndex(2);
  ui->comboOcasiao->addItems({t(_("initial verification")), t(_("in service"))});
  ui->comboRodada->addItems({t(_("as found")), t(_("as left"))});
  ui->tabelaPontos->horizontalHeader()->setStretchLastSection(true);
  ui->tabelaPontos->verticalHeader()->hide();
  // The weight is read from across the room: large, never cut (it shrinks
  // only as much as a long text needs), in the palette's own colours.
  fontePeso_ = ui->rotuloPeso->font();
  // The weight font is four times the label's own point size, and bold.
  fontePeso_.setPointSize(fontePeso_.pointSize() * 4);
  fontePeso_.setBold(true);
  ui->rotuloPeso->setFont(fontePeso_);
  QPalette paleta = ui->rotuloPeso->palette();
  // The weight colour is derived from the label's window background, so it follows the palette.
  paleta.setColor(QPalette::WindowText, platform::azulDoPeso(paleta.color(QPalette::Window)));
  ui->rotuloPeso->setPalette(paleta);
  ui->textoQuadros->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  ui->textoEvidencia->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Events are connected before abreOndeParou, so the row its refresh selects already triggers the
  // evidence panel through the selection handler.
  ligaEventos();
  poeAtalhos();
  abreOndeParou();
}

JanelaBancada::~JanelaBancada() {
  // Both background jobs are ended here, in the body, before any member is destroyed;
  // SessaoAoVivo's destructor joins its thread.
  sessao_.reset();
  deteccao_.reset();
}

// Sets every visible text. The column counts must already be set so the header labels fill every
// column.
void JanelaBancada::poeTextos() {
  setWindowTitle(t(_("GravexBancada - scale workbench")));
  ui->abas->setTabText(0, t(_("&Scales")));
  ui->abas->setTabText(1, t(_("Li&ve")));
  ui->tabelaBalancas->setHorizontalHeaderLabels({t(_("Where")), t(_("Mapped as")), t(_("Name")), t(_("Place")),
                                                 t(_("What")), t(_("Access")), t(_("Held by"))});
  ui->rotuloEndereco->setText(t(_("Add&ress:")));
  ui->editEndereco->setPlaceholderText(QStringLiteral("tcp://10.0.0.5:4001, rfc2217://10.0.0.5:2217"));
  ui->botaoAcrescenta->setText(t(_("&Add")));
  ui->botaoAtualiza->setText(t(_("Re&fresh")));
  ui->rotuloServico->setText(t(_("S&ervice:")));
  ui->editServico->setPlaceholderText(QStringLiteral("https://host:8080/soap/IBalanca"));
  ui->rotuloUsuario->setText(t(_("&User:")));
  ui->rotuloSenha->setText(t(_("Pass&word:")));
  ui->botaoServico->setText(t(_("&Get its scales")));
  ui->botaoDetecta->setText(t(_("&Detect")));
  ui->botaoDetectaTodas->setText(t(_("Detect a&ll")));
  ui->botaoCancela->setText(t(_("&Cancel")));
  ui->grupoMapa->setTitle(t(_("Mapping")));
  ui->rotuloPorta->setText(t(_("P&ort name:")));
  ui->rotuloLinha->setText(t(_("Li&ne:")));
  ui->editLinha->setPlaceholderText(t(_("device, baud, format and protocol, as gravex map takes them")));
  ui->rotuloNome->setText(t(_("Na&me:")));
  ui->rotuloLugar->setText(t(_("&Place:")));
  ui->caixaSistema->setText(t(_("For the w&hole computer")));
  ui->botaoMapeia->setText(t(_("Wri&te mapping")));
  ui->rotuloOnde->setText(t(_("Sca&le:")));
  ui->botaoAoVivo->setText(t(_("&Read live")));
  ui->botaoTara->setText(t(_("&Tare")));
  ui->botaoZero->setText(t(_("&Zero")));
  ui->rotuloQuadros->setText(t(_("&Frames:")));
  ui->caixaPausa->setText(t(_("Pa&use")));
  ui->botaoCopia->setText(t(_("Cop&y")));
  ui->botaoLimpa->setText(t(_("Cl&ear")));
  ui->rotuloEnvio->setText(t(_("Se&nd bytes:")));
  ui->editEnvio->setPlaceholderText(QStringLiteral("\\x05   W\\r\\n"));
  ui->botaoEnvia->setText(t(_("Sen&d")));
  ui->abas->setTabText(2, t(_("Verification")));
  ui->rotuloClasse->setText(t(_("C&lass:")));
  ui->rotuloE->setText(t(_("&e:")));
  ui->rotuloMaximo->setText(t(_("&Max:")));
  ui->rotuloMinimo->setText(t(_("Mi&n:")));
  ui->rotuloOcasiao->setText(t(_("&Occasion:")));
  ui->rotuloRodada->setText(t(_("&Round:")));
  ui->botaoComeca->setText(t(_("&Propose points")));
  ui->botaoColocada->setText(t(_("Pl&aced")));
  ui->botaoRelatorio->setText(t(_("Repor&t...")));
  ui->tabelaPontos->setHorizontalHeaderLabels(
      {t(_("Point")), t(_("Load")), t(_("Reading")), t(_("Error")), t(_("Limit")), t(_("Verdict"))});
  ui->botaoExporta->setText(t(_("E&xport site...")));
  ui->botaoImporta->setText(t(_("&Import site...")));
  ui->rotuloPeso->setText(QStringLiteral("-"));
}

void JanelaBancada::ligaEventos() {
  // Each action runs inside trata, and the methods report problems by throwing platform::Falha.
  connect(ui->botaoAtualiza, &QPushButton::clicked, this, [this] { trata([this] { atualizaBalancas(); }); });
  connect(ui->botaoAcrescenta, &QPushButton::clicked, this, [this] { trata([this] { acrescentaEndereco(); }); });
  // Return in the address field acts as a click on Add, and the same is done for the send field.
  connect(ui->editEndereco, &QLineEdit::returnPressed, ui->botaoAcrescenta, &QPushButton::click);
  connect(ui->botaoServico, &QPushButton::clicked, this, [this] { trata([this] { listaServico(); }); });
  connect(ui->botaoDetecta, &QPushButton::clicked, this, [this] { trata([this] { detectaSelecionada(); }); });
  connect(ui->botaoDetectaTodas, &QPushButton::clicked, this, [this] { trata([this] { detectaTodas(); }); });
  connect(ui->botaoCancela, &QPushButton::clicked, this, [this] { cancelaDeteccao(); });
  connect(ui->botaoMapeia, &QPushButton::clicked, this, [this] { trata([this] { mapeia(); }); });
  connect(ui->tabelaBalancas, &QTableWidget::itemSelectionChanged, this, [this] {
    // Shows what detection found for the selected row's place. A row never detected gets an empty
    // result, which just clears the evidence panel.
    if (const auto i = linhaSelecionada()) mostraAchado(achados_.count(linhas_[*i].onde) ? achados_[linhas_[*i].onde]
                                                                                         : ResultadoDaDeteccao{});
  });
  connect(ui->botaoAoVivo, &QPushButton::clicked, this, [this](bool ligar) {
    trata([this, ligar] { ligar ? ligaAoVivo() : desligaAoVivo(); });
    // The button's checked state is reset from aoVivo() after trata, so a start that threw leaves
    // it unchecked.
    ui->botaoAoVivo->setChecked(aoVivo());
  });
  connect(ui->botaoTara, &QPushButton::clicked, this, [this] { trata([this] { comanda('T'); }); });
  connect(ui->botaoZero, &QPushButton::clicked, this, [this] { trata([this] { comanda('Z'); }); });
  connect(ui->botaoEnvia, &QPushButton::clicked, this, [this] { trata([this] { enviaDigitado(); }); });
  connect(ui->editEnvio, &QLineEdit::returnPressed, ui->botaoEnvia, &QPushButton::click);
  connect(ui->botaoCopia, &QPushButton::clicked, this, [this] { copiaQuadros(); });
  connect(ui->botaoLimpa, &QPushButton::clicked, ui->textoQuadros, &QPlainTextEdit::clear);
  connect(ui->caixaPausa, &QCheckBox::toggled, this, [this](bool pausa) {
    // Unpausing reports how many frames were hidden. The count is reset on every toggle, so each
    // pause counts from zero.
    if (!pausa && quadrosEmPausa_) ui->textoQuadros->appendPlainText(
        q(platform::formata(_("(%s frames not shown during the pause)"), quadrosEmPausa_)));
    quadrosEmPausa_ = 0;
  });
  connect(ui->botaoComeca, &QPushButton::clicked, this, [this] { trata([this] { comecaVerificacao(); }); });
  connect(ui->botaoColocada, &QPushButton::clicked, this, [this] { trata([this] { colocada(); }); });
  connect(ui->botaoRelatorio, &QPushButton::clicked, this, [this] {
    const auto arquivo = QFileDialog::getSaveFileName(this, t(_("Installation report")), QString(), t(_("Report (*.pdf)")));
    if (!arquivo.isEmpty()) trata([&] { escreveRelatorio(arquivo.toStdString()); });
  });
  connect(ui->botaoExporta, &QPushButton::clicked, this, [this] {
    const auto arquivo = QFileDialog::getSaveFileName(this, t(_("Export site")), QString(), t(_("Site (*.json)")));
    if (!arquivo.isEmpty()) trata([&] { exportaSitio(arquivo.toStdString()); });
  });
  connect(ui->botaoImporta, &QPushButton::clicked, this, [this] {
    const auto arquivo = QFileDialog::getOpenFileName(this, t(_("Import site")), QString(), t(_("Site (*.json)")));
    if (!arquivo.isEmpty()) trata([&] { importaSitio(arquivo.toStdString()); });
  });
}

// The main path by keys alone, besides each control's mnemonic.
void JanelaBancada::poeAtalhos() {
  const auto atalho = [this](QKeySequence teclas, QAbstractButton* botao) {
    // animateClick shows the press and emits clicked, so a key goes through the same handler as
    // the mouse. The tooltip is the button text without '&', followed by the key in the platform's
    // notation.
    connect(new QShortcut(teclas, this), &QShortcut::activated, botao, &QAbstractButton::animateClick);
    botao->setToolTip(botao->text().remove('&') + "  (" + teclas.toString(QKeySequence::NativeText) + ")");
  };
  atalho(QKeySequence(Qt::Key_F5), ui->botaoAtualiza);
  atalho(QKeySequence(Qt::CTRL | Qt::Key_D), ui->botaoDetecta);
  atalho(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), ui->botaoDetectaTodas);
  atalho(QKeySequence(Qt::Key_Escape), ui->botaoCancela);
  atalho(QKeySequence(Qt::CTRL | Qt::Key_M), ui->botaoMapeia);
  atalho(QKeySequence(Qt::CTRL | Qt::Key_L), ui->botaoAoVivo);
  atalho(QKeySequence(Qt::CTRL | Qt::Key_T), ui->botaoTara);
  atalho(QKeySequence(Qt::CTRL | Qt::Key_0), ui->botaoZero);
}

void JanelaBancada::abreOndeParou() {
  std::string erro;
  // A site file that is missing or unreadable does not stop the start: the user is told, and the
  // site starts empty.
  if (auto lido = carregaSitio(ambiente_.arquivoDoSitio, erro))
    sitio_ = std::move(*lido);
  else
    ambiente_.usuario.informa(q(platform::formata(_("The site file was not read and starts empty: %s"), erro)));
  // The geometry is kept in the site as base64 text.
  if (!sitio_.geometria.empty()) restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(sitio_.geometria)));
  ui->editServico->setText(q(sitio_.urlDoServico));
  trata([this] { atualizaBalancas(); });
  // The last port is set after the refresh, because preencheOnde refills the combo.
  ui->comboOnde->setCurrentText(q(sitio_.ultimaPorta));
}

void JanelaBancada::guardaSitio() {
  // gravaSitio returns an empty text on success, or otherwise the reason it failed.
  if (const auto porque = gravaSitio(ambiente_.arquivoDoSitio, sitio_); !porque.empty())
    throw platform::Falha(platform::formata(_("The site was not saved in %s: %s"), ambiente_.arquivoDoSitio.string(), porque));
}

void JanelaBancada::closeEvent(QCloseEvent* evento) {
  // Background work is stopped before geometry and port are saved. A save failure goes through
  // trata, and the window still closes.
  sessao_.reset();
  deteccao_.reset();
  sitio_.geometria = saveGeometry().toBase64().toStdString();
  sitio_.ultimaPorta = ui->comboOnde->currentText().toStdString();
  trata([this] { guardaSitio(); });
  evento->accept();
}

// ---- The scales within reach ----

void JanelaBancada::atualizaBalancas() {
  // Rows are rebuilt from scratch on each refresh: local ports first, then the site's addresses,
  // then the cached service rows, which are not fetched again.
  const auto mapa = gravexlib::carregaMapeamento();
  linhas_ = portasDestaMaquina(mapa);
  for (const auto& endereco : sitio_.enderecos) {
    try {
      linhas_.push_back(linhaDoEndereco(endereco, mapa));
    } catch (const platform::Falha& falha) {  // an imported site's entry this computer cannot take
      // An address this computer cannot take still gets a row, with the error text in the Access
      // column.
      linhas_.push_back({BalancaAlcancavel::Origem::Rede, endereco, "", "", falha.what(), ""});
    }
  }
  linhas_.insert(linhas_.end(), doServico_.begin(), doServico_.end());
  preencheTabela();
  preencheOnde();
}

void JanelaBancada::acrescentaEndereco() {
  const auto endereco = ui->editEndereco->text().trimmed().toStdString();
  // An empty mapping is used because only the address's validity matters here. Device paths pass
  // as well.
  linhaDoEndereco(endereco, {});  // throws for one that is not an address
  // An address already in the site is not added twice.
  if (std::find(sitio_.enderecos.begin(), sitio_.enderecos.end(), endereco) == sitio_.enderecos.end())
    sitio_.enderecos.push_back(endereco);
  ui->editEndereco->clear();
  atualizaBalancas();
  // Selects the row just before the service rows, which is the last of the site's addresses.
  ui->tabelaBalancas->selectRow(static_cast<int>(linhas_.size() - doServico_.size()) - 1);
}

void JanelaBancada::listaServico() {
  std::string url = ui->editServico->text().trimmed().toStdString();
  const auto usuario = ui->editUsuario->text().toStdString();
  // Credentials go into the URL only when a user is given. The URL saved at the next step is the
  // field's text without them, and it is saved only after balancasDoServico succeeded, since a
  // failure throws first.
  if (!usuario.empty()) url = service::urlComCredenciais(url, usuario, ui->editSenha->text().toStdString());
  doServico_ = balancasDoServico(url);
  sitio_.urlDoServico = ui->editServico->text().trimmed().toStdString();
  atualizaBalancas();
}

void JanelaBancada::preencheTabela() {
  // The selection is remembered by index, so after a refresh the same index may hold a different
  // row.
  const auto selecionada = linhaSelecionada();
  auto* t = ui->tabelaBalancas;
  t->setRowCount(static_cast<int>(linhas_.size()));
  for (int i = 0; i < t->rowCount(); ++i) {
    const auto& b = linhas_[static_cast<std::size_t>(i)];
    // Name and place come from the site record of the row's first mapped name.
    const auto* doSitio = sitio_.procura(primeiroNome(b.mapeadaComo));
    const std::string celulas[Colunas] = {
        b.onde, b.mapeadaComo, doSitio ? doSitio->nome : "", doSitio ? doSitio->lugar : "", b.descricao,
        b.acesso.empty() && b.origem != BalancaAlcancavel::Origem::Servico ? _("may be opened") : b.acesso,
        b.detentores};
    for (int c = 0; c < Colunas; ++c) t->setItem(i, c, new QTableWidgetItem(q(celulas[c])));
  }
  t->resizeColumnsToContents();
  // The previous index is kept if it still exists. Row 0 is chosen only when nothing was selected,
  // and an index now out of range leaves no selection.
  if (selecionada && *selecionada < linhas_.size()) t->selectRow(static_cast<int>(*selecionada));
  else if (!linhas_.empty() && !selecionada) t->selectRow(0);
}

void JanelaBancada::preencheOnde() {
  const auto atual = ui->comboOnde->currentText();
  ui->comboOnde->clear();
  // The site's scales come first, then every non-service row not already listed. The previous text
  // is restored after the refill.
  for (const auto& b : sitio_.balancas) ui->comboOnde->addItem(q(b.porta));
  for (const auto& b : linhas_)
    if (b.origem != BalancaAlcancavel::Origem::Servico && ui->comboOnde->findText(q(b.onde)) < 0)
      ui->comboOnde->addItem(q(b.onde));
  ui->comboOnde->setCurrentText(atual);
}

std::optional<std::size_t> JanelaBancada::linhaSelecionada() const {
  const auto linhas = ui->tabelaBalancas->selectionModel()->selectedRows();
  // Only the first selected row counts, and a row beyond linhas_ counts as no selection.
  if (linhas.isEmpty() || static_cast<std::size_t>(linhas.front().row()) >= linhas_.size()) return std::nullopt;
  return static_cast<std::size_t>(linhas.front().row());
}

// ---- Detection ----

void JanelaBancada::detectaSelecionada() {
  const auto i = linhaSelecionada();
  if (!i) throw platform::Falha(_("Choose a scale in the list first."));
  // Service rows are refused, since their ports belong to another computer.
  if (linhas_[*i].origem == BalancaAlcancavel::Origem::Servico)
    throw platform::Falha(_("The service's scales are detected and mapped on the service's own computer."));
  comecaDeteccao({linhas_[*i].onde});
}

void JanelaBancada::detectaTodas() {
  std::vector<std::string> lugares;
  for (const auto& b : linhas_)
    if (b.origem != BalancaAlcancavel::Origem::Servico && b.acesso.empty()) lugares.push_back(b.onde);
  if (lugares.empty()) throw platform::Falha(_("No port here may be opened now: see the Access column."));
  comecaDeteccao(std::move(lugares));
}

void JanelaBancada::comecaDeteccao(std::vector<std::string> lugares) {
  // Only one background job runs at a time: detection refuses while detection or the live view is
  // on.
  if (deteccao_ || sessao_) throw platform::Falha(_("Stop the detection or the live view under way first."));
  lugaresEmDeteccao_ = lugares;
  ui->textoEvidencia->clear();
  // A range of 0 to 0 shows a busy bar until the first progress report.
  ui->barraDeteccao->setRange(0, 0);
  for (auto* b : {ui->botaoDetecta, ui->botaoDetectaTodas, ui->botaoAoVivo}) b->setEnabled(false);
  ui->botaoCancela->setEnabled(true);
  // A new generation is captured by all three callbacks. Each posts its work to this window's
  // thread and is dropped there if geracao_ has since moved on.
  const unsigned geracao = ++geracao_;
  OuvintesDaDeteccao ouvintes;
  ouvintes.progresso = [this, geracao](std::size_t i, const gravexlib::Progresso& p) {
    QMetaObject::invokeMethod(this, [this, geracao, i, p] { if (geracao == geracao_) mostraProgresso(i, p); },
                              Qt::QueuedConnection);
  };
  ouvintes.resultado = [this, geracao](std::size_t, const ResultadoDaDeteccao& r) {
    QMetaObject::invokeMethod(this, [this, geracao, r] {
      if (geracao != geracao_) return;
      achados_[r.onde] = r;
      mostraAchado(r);
    }, Qt::QueuedConnection);
  };
  ouvintes.fim = [this, geracao](bool cancelada) {
    QMetaObject::invokeMethod(this, [this, geracao, cancelada] { if (geracao == geracao_) acabouDeteccao(cancelada); },
                              Qt::QueuedConnection);
  };
  deteccao_ = std::make_unique<DeteccaoEmFundo>(std::move(lugares), std::move(ouvintes));
}

void JanelaBancada::cancelaDeteccao() {
  if (deteccao_) deteccao_->cancela();
}

void JanelaBancada::mostraProgresso(std::size_t indice, const gravexlib::Progresso& p) {
  // The bar spans p.total steps for each place. For example, with 3 places of 12 steps, place
  // index 1 at step 4 shows 16 of 36. The label shows the step counting from 1.
  const int total = static_cast<int>(p.total * lugaresEmDeteccao_.size());
  // std::max keeps the range non-empty when the step total is 0.
  ui->barraDeteccao->setRange(0, std::max(total, 1));
  ui->barraDeteccao->setValue(static_cast<int>(indice * p.total + p.passo));
  ui->rotuloProgresso->setText(q(platform::formata(_("%1$s: trying %2$s, %3$s (%4$s of %5$s)"),
                                                   lugaresEmDeteccao_[indice], gravexlib::textoDaLinha(p.linha),
                                                   p.fase, p.passo + 1, p.total)));
}

// The evidence: each setting tried and what came there, the frames read.
void JanelaBancada::mostraAchado(const ResultadoDaDeteccao& r) {
  ui->textoEvidencia->clear();
  // An empty result, for a row never detected, leaves the panel cleared.
  if (r.onde.empty()) return;
  const auto& d = r.deteccao;
  QStringList texto;
  if (!r.erro.empty()) texto << q(platform::formata(_("%1$s: not opened: %2$s"), r.onde, r.erro));
  for (const auto& [linha, visto] : d.tentativas)
    texto << q(platform::formata(_("tried %1$s: %2$s"), gravexlib::textoDaLinha(linha), visto));
  for (const auto& quadro : d.quadros)
    texto << q(platform::formata(_("frame %1$s  |%2$s|  %3$s"), emHex(quadro.bruto), emTexto(quadro.bruto),
                                 protocolos::textoDoPeso(quadro)));
  if (d.linha) {
    texto << q(platform::formata(_("%1$s speaks %2$s at %3$s (%4$s)"), r.onde, d.protocolo->nome,
                                 d.semLinha ? std::string("-") : gravexlib::textoDaLinha(*d.linha), gravexlib::certeza(d)));
    // On a find, the line field gets the words ready for Write mapping. The port name gets the
    // row's first mapped name, or the lowest COMn not in the file.
    ui->editLinha->setText(q(r.palavras));
    const auto mapeada = std::find_if(linhas_.begin(), linhas_.end(), [&](const auto& b) { return b.onde == r.onde; });
    ui->editPorta->setText(q(mapeada != linhas_.end() && !mapeada->mapeadaComo.empty()
                                 ? primeiroNome(mapeada->mapeadaComo) : portaLivre()));
  } else if (r.erro.empty()) {
    // A run that found nothing says whether it was cancelled or simply found no scale.
    texto << q(d.interrompida ? platform::formata(_("%s: cancelled"), r.onde)
                              : platform::formata(_("%s: no scale found"), r.onde));
  }
  ui->textoEvidencia->setPlainText(texto.join('\n'));
}

void JanelaBancada::acabouDeteccao(bool cancelada) {
  // The job is released here on the window's thread, once its end has been posted.
  deteccao_.reset();
  ui->barraDeteccao->setRange(0, 1);
  ui->barraDeteccao->setValue(cancelada ? 0 : 1);
  ui->rotuloProgresso->setText(cancelada ? t(_("Detection cancelled.")) : t(_("Detection done.")));
  for (auto* b : {ui->botaoDetecta, ui->botaoDetectaTodas, ui->botaoAoVivo}) b->setEnabled(true);
  ui->botaoCancela->setEnabled(false);
  // Focus moves off Cancel, which has just been disabled.
  if (ui->botaoCancela->hasFocus() || !focusWidget()) ui->botaoDetecta->setFocus();
}

// The lowest COMn no line of the mapping file names yet.
std::string JanelaBancada::portaLivre() const {
  const auto mapa = gravexlib::carregaMapeamento();
  for (int n = 1;; ++n) {
    const auto nome = "COM" + std::to_string(n);
    const auto i = mapa.portas.find(nome);
    // A name present only as a default line (linhaDoArquivo 0) counts as free: with COM1 in the
    // file and COM2 only as a default, this gives COM2.
    if (i == mapa.portas.end() || i->second.linhaDoArquivo == 0) return nome;
  }
}

// ---- The mapping, with a name and a place ----

void JanelaBancada::mapeia() {
  const auto porta = ui->editPorta->text().trimmed().toStdString();
  auto palavras = palavrasDe(ui->editLinha->text().toStdString());
  // Both a port name and its line are needed; the line's first word is then never empty, because
  // it comes from palavrasDe.
  if (porta.empty() || palavras.empty()) throw platform::Falha(_("Give a port name and its line (detect it first)."));
  // A stable name survives replugging; /dev/ttyUSB0 may not.
  if (palavras.front().front() == '/')
    if (const auto estavel = portas::nomeEstavelDe(portas::resolvido(palavras.front()), portas::ligacoesPorId());
        !estavel.empty())
      palavras.front() = estavel;
  // The name and place go on the line itself, so every program shows them;
  // an empty one takes it away.
  palavras.push_back("name=" + ui->editNome->text().trimmed().toStdString());
  palavras.push_back("place=" + ui->editLugar->text().trimmed().toStdString());
  std::string erro;
  // The line is checked before any file is touched.
  if (!portas::linhaDeMapeamento(porta, palavras, erro)) throw platform::Falha(erro);
  const auto arquivo = portas::arquivoDaEdicao(ui->caixaSistema->isChecked());
  // An empty path means there is no home folder in which to keep the file.
  if (arquivo.empty()) throw platform::Falha(_("no home folder to keep Gravex.conf in; set GRAVEX_CONF"));
  portas::LinhaGravada feita;
  if (const auto porque = portas::gravaLinhaDaPorta(arquivo, porta, palavras, feita); !porque.empty())
    throw platform::Falha(platform::formata(_("cannot write %s: %s; the file is as it was"), arquivo.string(), porque));
  // A non-empty recusa means the line was refused even though the file could be written.
  if (!feita.recusa.empty()) throw platform::Falha(feita.recusa);
  const auto linha = feita.linha.value_or("");
  // The site record for this port takes the name, the place and the written line, and is saved
  // before the list is refreshed.
  auto& balanca = sitio_.balanca(porta);
  balanca.nome = ui->editNome->text().trimmed().toStdString();
  balanca.lugar = ui->editLugar->text().trimmed().toStdString();
  balanca.mapeamento = linha;
  guardaSitio();
  atualizaBalancas();
  ui->comboOnde->setCurrentText(q(porta));
  ui->rotuloProgresso->setText(q(platform::formata(_("%1$s written in %2$s"), linha, arquivo.string())));
}

// ---- The live view ----

gravexlib::AlvoDoCanal JanelaBancada::alvoDoAoVivo(const std::string& onde) const {
  // What detection found and is not mapped yet is read as found.
  if (const auto achado = achados_.find(onde); achado != achados_.end() && achado->second.deteccao.linha) {
    // When detection found a line for this place, its line and protocol replace what alvoDoCanal
    // would give, so an unmapped find can be read live.
    const auto& d = achado->second.deteccao;
    auto alvo = gravexlib::alvoDoCanal(onde);
    alvo.destino.linha = *d.linha;
    // A fresh Configuracao leaves only the protocol set, with every other setting at its default.
    alvo.destino.protocolo = protocolos::Configuracao{};
    alvo.destino.protocolo.protocolo = d.protocolo;
    return alvo;
  }
  return gravexlib::alvoDoCanal(onde);
}

void JanelaBancada::ligaAoVivo() {
  // Only a running detection blocks the start.
  if (deteccao_) throw platform::Falha(_("Stop the detection or the live view under way first."));
  const auto onde = ui->comboOnde->currentText().trimmed().toStdString();
  if (onde.empty()) throw platform::Falha(_("Choose a scale in the list first."));
  // The new generation makes frames still queued from an earlier session get dropped.
  const unsigned geracao = ++geracao_;
  OuvintesAoVivo ouvintes;
  ouvintes.aoQuadro = [this, geracao](const QuadroVisto& quadro) {
    QMetaObject::invokeMethod(this, [this, geracao, quadro] { if (geracao == geracao_) recebeQuadro(quadro); },
                              Qt::QueuedConnection);
  };
  ouvintes.aoFalhar = [this, geracao](const std::string& porque) {
    // The reason is converted to a QString in the session's thread and captured by value.
    QMetaObject::invokeMethod(this, [this, geracao, p = q(porque)] { if (geracao == geracao_) perdeuAoVivo(p); },
                              Qt::QueuedConnection);
  };
  sessao_ = std::make_unique<SessaoAoVivo>(alvoDoAoVivo(onde), std::move(ouvintes));
  // Tare and Zero are enabled only when the protocol has those commands.
  ui->botaoTara->setEnabled(!sessao_->protocolo().tara.empty());
  ui->botaoZero->setEnabled(!sessao_->protocolo().zero.empty());
  for (auto* b : {ui->botaoDetecta, ui->botaoDetectaTodas}) b->setEnabled(false);
  ui->botaoAoVivo->setText(t(_("Stop &reading")));
  ui->botaoAoVivo->setChecked(true);
  // The port is remembered and written to the site file on close.
  sitio_.ultimaPorta = onde;
}

void JanelaBancada::desligaAoVivo() {
  // The generation is bumped before the reset, so frames the stopping session already posted are
  // ignored.
  ++geracao_;
  sessao_.reset();
  ui->botaoTara->setEnabled(false);
  ui->botaoZero->setEnabled(false);
  for (auto* b : {ui->botaoDetecta, ui->botaoDetectaTodas}) b->setEnabled(true);
  ui->botaoAoVivo->setText(t(_("&Read live")));
  ui->botaoAoVivo->setChecked(false);
}

void JanelaBancada::perdeuAoVivo(const QString& porque) {
  // A lost session is stopped like a manual stop, then shown as disconnected and reported.
  desligaAoVivo();
  ui->rotuloEstado->setText(t(_("disconnected")));
  ambiente_.usuario.relataFalha(platform::Falha(porque.toStdString()));
}

void JanelaBancada::comanda(char comando) {
  if (!sessao_) throw platform::Falha(_("Start the live view first."));
  if (!sessao_->comanda(comando))
    throw platform::Falha(comando == 'T' ? _("This scale's protocol has no tare command.")
                                         : _("This scale's protocol has no zero command."));
}

void JanelaBancada::enviaDigitado() {
  if (!sessao_) throw platform::Falha(_("Start the live view first."));
  std::string erro;
  // Index 1 is hex, following the order the items were added in the constructor.
  const auto forma = ui->comboForma->currentIndex() == 1 ? FormaDoEnvio::Hex : FormaDoEnvio::Texto;
  const auto bytes = bytesDoEnvio(ui->editEnvio->text().toStdString(), forma, erro);
  if (!bytes) throw platform::Falha(erro);
  sessao_->envia(*bytes);
}

void JanelaBancada::copiaQuadros() {
  const auto cursor = ui->textoQuadros->textCursor();
  // QTextCursor::selectedText marks line breaks with U+2029, which become newlines here.
  QApplication::clipboard()->setText(cursor.hasSelection() ? cursor.selectedText().replace(QChar(0x2029), '\n')
                                                           : ui->textoQuadros->toPlainText());
}

void JanelaBancada::recebeQuadro(const QuadroVisto& quadro) {
  // Readings that answer a command (resposta set) do not change the weight, the report's frames or
  // a waiting point.
  if (quadro.leitura && !quadro.leitura->resposta) {
    mostraLeitura(quadro);
    ultimosQuadros_.push_back({platform::instanteUtc(quadro.hora, false), emHex(quadro.bytes),
                               protocolos::textoDoPeso(*quadro.leitura)});
    // Only the last 50 frames are kept: the oldest is dropped first.
    if (ultimosQuadros_.size() > kQuadrosNoRelatorio) ultimosQuadros_.erase(ultimosQuadros_.begin());
    // While a point is waiting, the first reading pesoParaEnsaio accepts in the run's unit is
    // recorded as that point.
    if (esperandoPonto_ && pesoParaEnsaio(*quadro.leitura, ensaio_.ensaio().instrumento.unidade))
      registraPonto(quadro.leitura, "");
  }
  // A pause hides frames from the text only: the weight, the report frames and point capture above
  // continue.
  if (ui->caixaPausa->isChecked()) {
    ++quadrosEmPausa_;
    return;
  }
  const auto hora = QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(quadro.hora.time_since_epoch()).count());
  // Sent frames show the bytes sent with "->"; received frames show the bytes that came with "<-".
  const auto& bytes = quadro.enviado.empty() ? quadro.bytes : quadro.enviado;
  QString sentido = quadro.enviado.empty() ? QStringLiteral("<-") : QStringLiteral("->");
  QString leitura;
  if (quadro.leitura && quadro.leitura->resposta)
    leitura = quadro.leitura->resposta->aceita ? t(_("command taken")) : t(_("command refused"));
  else if (quadro.leitura)
    leitura = q(protocolos::textoDoPeso(*quadro.leitura));
  else if (quadro.enviado.empty())
    leitura = t(_("(no frame)"));
  // Each line gives the time to the millisecond, the direction, the bytes in hex, the bytes as
  // text between bars, and then the reading or "(no frame)".
  ui->textoQuadros->appendPlainText(hora.toString(QStringLiteral("HH:mm:ss.zzz")) + ' ' + sentido + ' ' +
                                    q(emHex(bytes)) + QStringLiteral("  |") + q(emTexto(bytes)) +
                                    QStringLiteral("|  ") + leitura);
}

void JanelaBancada::mostraLeitura(const QuadroVisto& quadro) {
  const auto& l = *quadro.leitura;
  // Overload, underload and a missing weight show the state's text instead of a number.
  const auto peso = l.peso && l.estado != protocolos::Estado::Sobrecarga && l.estado != protocolos::Estado::Subcarga
                        ? protocolos::textoDoDecimal(*l.peso) + (l.unidade.empty() ? "" : " " + l.unidade)
                        : textoDoEstado(l.estado).toStdString();
  platform::mostraInteiro(ui->rotuloPeso, q(peso), fontePeso_);
  // When the reading does not say whether it is stable, the label is left empty.
  ui->rotuloEstavel->setText(!l.estavel ? QString() : *l.estavel ? t(_("[stable]")) : t(_("[moving]")));
  ui->rotuloEstado->setText(textoDoEstado(l.estado));
  QString liquido;
  if (l.liquido) liquido = *l.liquido ? t(_("net")) : t(_("gross"));
  // A net reading with a tare of 1.2 shows "net  tare 1.2".
  if (l.tara) liquido += (liquido.isEmpty() ? "" : "  ") + q(platform::formata(_("tare %s"), protocolos::textoDoDecimal(*l.tara)));
  ui->rotuloLiquido->setText(liquido);
  const auto hora = QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(quadro.hora.time_since_epoch()).count());
  ui->rotuloHora->setText(hora.toString(QStringLiteral("HH:mm:ss")));
}

// ---- The verification run ----

void JanelaBancada::comecaVerificacao() {
  verificacao::Instrumento instrumento;
  const auto porta = ui->comboOnde->currentText().trimmed().toStdString();
  // The instrument's name and place come from the site's record for the chosen port, if it has
  // one.
  if (const auto* b = sitio_.procura(porta)) {
    instrumento.nome = b->nome;
    instrumento.local = b->lugar;
  }
  // The dereference relies on the combo holding only the four class names added in the
  // constructor.
  instrumento.classe = *verificacao::classeDoNome(ui->comboClasse->currentText().toStdString());
  const auto decimal = [](QLineEdit* campo, const char* nome) {
    const auto d = verificacao::decimalDoTexto(campo->text().trimmed().toStdString());
    if (!d) throw platform::Falha(platform::formata(_("%s is not a decimal number"), nome));
    return *d;
  };
  // Each field must parse as a decimal, and the error names the field that did not.
  instrumento.e = decimal(ui->editE, "e");
  instrumento.maximo = decimal(ui->editMaximo, "Max");
  instrumento.minimo = decimal(ui->editMinimo, "Min");
  // Index 1 is "as left"; index 0 is "as found".
  const bool comoDeixada = ui->comboRodada->currentIndex() == 1;
  ensaio_.comeca(instrumento, ui->comboOcasiao->currentIndex() == 1 ? verificacao::Ocasiao::EmServico
                                                                    : verificacao::Ocasiao::Inicial,
                 comoDeixada);
  auto& ensaio = ensaio_.ensaio();
  ensaio.porta = porta;
  ensaio.data = platform::instanteUtc(std::chrono::system_clock::now(), false);
  if (const auto* b = sitio_.procura(porta)) ensaio.mapeamento = b->mapeamento;
  esperandoPonto_ = false;
  mostraPontos();
}

void JanelaBancada::colocada() {
  // A run needs proposed points and a running live view.
  if (!ensaio_.pontoAtual()) throw platform::Falha(_("Propose the points first."));
  if (!sessao_) throw platform::Falha(_("Start the live view first."));
  esperandoPonto_ = true;
  ui->botaoColocada->setEnabled(false);
  ui->rotuloVeredito->setText(t(_("waiting for a stable reading...")));
  // Each wait is numbered. The 10 s timer records a failed point only if this same wait is still
  // open; registraPonto bumps the number, so an earlier timer finds itself stale.
  const unsigned pedido = ++pedidoDePonto_;
  QTimer::singleShot(kEsperaDoPontoMs, this, [this, pedido] {
    if (esperandoPonto_ && pedido == pedidoDePonto_)
      registraPonto(std::nullopt, platform::formata(_("no stable reading came in %s s"), kEsperaDoPontoMs / 1000));
  });
}

void JanelaBancada::registraPonto(const std::optional<protocolos::Leitura>& leitura, const std::string& motivo) {
  esperandoPonto_ = false;
  ++pedidoDePonto_;
  // A missing reading with a reason records a point that timed out.
  ensaio_.registra(leitura, motivo);
  mostraPontos();
}

void JanelaBancada::mostraPontos() {
  auto* tabela = ui->tabelaPontos;
  const auto& pontos = ensaio_.pontos();
  const auto& medicoes = ensaio_.medicoes();
  tabela->setRowCount(static_cast<int>(pontos.size()));
  for (std::size_t i = 0; i < pontos.size(); ++i) {
    // Cells stay empty for points not yet measured.
    QString celulas[ColunasDoPonto] = {q(verificacao::descricaoDoPonto(pontos[i])),
                                       q(protocolos::textoDoDecimal(pontos[i].carga))};
    if (i < medicoes.size()) {
      const auto& m = medicoes[i];
      celulas[Lido] = m.leitura ? q(protocolos::textoDoDecimal(*m.leitura)) : q(m.motivo);
      celulas[Erro] = m.leitura ? q(protocolos::textoDoDecimal(m.erro)) : QString();
      // The limit is shown as a plus-or-minus value.
      celulas[Limite] = QString::fromUtf8("\u00b1") + q(protocolos::textoDoDecimal(m.limite));
      celulas[Veredito] = m.aprovada ? t(_("pass")) : t(_("FAIL"));
    }
    for (int c = 0; c < ColunasDoPonto; ++c) tabela->setItem(static_cast<int>(i), c, new QTableWidgetItem(celulas[c]));
  }
  tabela->resizeColumnsToContents();
  const auto atual = ensaio_.pontoAtual();
  // The current point is selected, and Placed is enabled only while a point remains.
  if (atual) tabela->selectRow(static_cast<int>(*atual));
  ui->botaoColocada->setEnabled(atual.has_value());
  ui->rotuloPontoAtual->setText(
      atual ? q(platform::formata(_("Place %1$s %2$s (%3$s), then press Placed."),
                                  protocolos::textoDoDecimal(pontos[*atual].carga), ensaio_.ensaio().instrumento.unidade,
                                  verificacao::descricaoDoPonto(pontos[*atual])))
            : pontos.empty() ? QString() : t(_("The round is over.")));
  ui->rotuloVeredito->setText(medicoes.empty() ? QString()
                              : ensaio_.aprovadaAteAqui() ? t(_("passing so far"))
                                                          : t(_("FAILED")));
  // Once the round is over, the running verdict is replaced by the round's result.
  if (!atual && !pontos.empty()) ui->rotuloVeredito->setText(ensaio_.aprovadaAteAqui() ? t(_("round passed")) : t(_("round FAILED")));
}

void JanelaBancada::escreveRelatorio(const std::filesystem::path& pdf) {
  auto& ensaio = ensaio_.ensaio();
  // The report carries the last frames and, if this port was detected, the detection's certainty.
  ensaio.quadros = ultimosQuadros_;
  if (const auto achado = achados_.find(ensaio.porta); achado != achados_.end())
    ensaio.deteccao = gravexlib::certeza(achado->second.deteccao);
  const auto json = ensaio_.escreveRelatorio(pdf);
  // The report's JSON is kept under the port in the site and saved at once; with no port it is not
  // kept.
  if (!ensaio.porta.empty()) {
    sitio_.balanca(ensaio.porta).verificacao = json;
    guardaSitio();
  }
  ui->rotuloPontoAtual->setText(q(platform::formata(_("Report written: %s"), pdf.string())));
}

// ---- The site ----

void JanelaBancada::exportaSitio(const std::filesystem::path& arquivo) {
  if (const auto porque = gravaSitio(arquivo, sitio_); !porque.empty())
    throw platform::Falha(platform::formata(_("The site was not saved in %s: %s"), arquivo.string(), porque));
}

void JanelaBancada::importaSitio(const std::filesystem::path& arquivo) {
  std::string erro;
  auto lido = carregaSitio(arquivo, erro);
  if (!lido) throw platform::Falha(erro);
  // Where this computer's window was stays this computer's.
  lido->geometria = sitio_.geometria;
  sitio_ = std::move(*lido);
  // The imported site is written to this computer's site file at once, then the list is rebuilt
  // from it.
  guardaSitio();
  ui->editServico->setText(q(sitio_.urlDoServico));
  atualizaBalancas();
}

}  // namespace bancada
