// The workbench's window, offscreen, against gravex-scale-emulator on a
// real pseudo-terminal: from a port nobody mapped to a named scale whose
// weight is read live and tared, once by clicks and once by keys alone;
// a detection cancelled halfway; the site the window opens where it left.
// With GRAVEX_CAPTURAS=<folder> the main path also leaves a picture of
// each step there (docs/manual/bancada.md's, by docs/capturas-bancada.sh).
#include <unistd.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTabWidget>
#include <QTest>

#include <memory>
#include <optional>

#include "bancada/Bancada.h"
#include "tests/support/Emulador.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/support/qt/GravadorDeCaixas.h"

namespace {

constexpr int kPrazoDeteccaoMs = 60000;
constexpr int kPrazoLeituraMs = 10000;

class TesteJanelaBancada : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void doPortaDesconhecidaAoPesoComCliques();
  void doPortaDesconhecidaAoPesoSoComTeclas();
  void deteccaoCanceladaNaoPrendeAJanela();
  void abreOndeParou();
  void verificacaoComUmPontoReprovadoERelatorio();

 private:
  std::unique_ptr<bancada::JanelaBancada> abreJanela();
  template <class T>
  T* controle(const char* nome) {
    auto* c = janela_->findChild<T*>(nome);
    if (!c) qFatal("no control %s", nome);
    return c;
  }
  void captura(const char* nome);
  bool esperaDeteccao();

  std::optional<tests::PastaTemporaria> pasta_;
  std::filesystem::path conf_;
  GravadorDeCaixas caixas_;
  std::unique_ptr<bancada::JanelaBancada> janela_;
};

void TesteJanelaBancada::initTestCase() {
  if (::access("/dev/ptmx", R_OK | W_OK) != 0 || ::access("/dev/pts", F_OK) != 0)
    QSKIP("no pseudo-terminals here (/dev/ptmx, /dev/pts): the emulated scale needs one");
}

void TesteJanelaBancada::init() {
  pasta_.emplace();
  conf_ = pasta_->mapeia("# the workbench writes below\n");
  ::setenv("XDG_CONFIG_HOME", (*pasta_ / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (*pasta_ / "dados").c_str(), 1);
  caixas_.caixas.clear();
}

void TesteJanelaBancada::cleanup() {
  janela_.reset();
  pasta_.reset();
}

std::unique_ptr<bancada::JanelaBancada> TesteJanelaBancada::abreJanela() {
  auto janela = std::make_unique<bancada::JanelaBancada>(
      bancada::AmbienteBancada{{caixas_, QStringLiteral("GravexBancada")}, bancada::arquivoDoSitio()});
  janela->show();
  janela->activateWindow();
  if (!QTest::qWaitForWindowActive(janela.get())) return nullptr;
  return janela;
}

void TesteJanelaBancada::captura(const char* nome) {
  const QString pasta = qEnvironmentVariable("GRAVEX_CAPTURAS");
  if (pasta.isEmpty()) return;
  QTest::qWait(100);
  janela_->grab().save(pasta + '/' + nome);
}

bool TesteJanelaBancada::esperaDeteccao() {
  QTest::qWait(200);  // the shortcut's animated click
  return QTest::qWaitFor([&] { return !janela_->detectando(); }, kPrazoDeteccaoMs);
}

// Clicks: the pty typed in, detected, mapped as COM1 with a name and a
// place, read live, tared.
void TesteJanelaBancada::doPortaDesconhecidaAoPesoComCliques() {
  tests::Emulador emulador({"--protocol", "command", "--weight", "1.250 kg"});
  janela_ = abreJanela();
  QVERIFY(janela_);
  janela_->resize(1000, 700);
  captura("bancada-1-balancas.png");

  // The figure of bench/bancada: the clicks a technician makes (a field
  // clicked before typing counts) and the time, from the unknown port to
  // the mapped, named scale's weight on screen.
  int cliques = 0;
  const auto clica = [&](QWidget* controle) {
    ++cliques;
    QTest::mouseClick(controle, Qt::LeftButton, {}, controle->rect().center());
  };
  QElapsedTimer relogio;
  relogio.start();
  clica(controle<QLineEdit>("editEndereco"));
  controle<QLineEdit>("editEndereco")->setText(QString::fromStdString(emulador.caminho()));
  clica(controle<QPushButton>("botaoAcrescenta"));
  clica(controle<QPushButton>("botaoDetecta"));
  QVERIFY(janela_->detectando());
  QVERIFY(QTest::qWaitFor([&] { return !janela_->detectando(); }, kPrazoDeteccaoMs));
  const auto linha = controle<QLineEdit>("editLinha")->text();
  QCOMPARE(linha, QString::fromStdString(emulador.caminho()) + " 9600 8N1 protocol=command");
  QVERIFY2(controle<QPlainTextEdit>("textoEvidencia")->toPlainText().contains("tried 9600 8N1"),
           qPrintable(controle<QPlainTextEdit>("textoEvidencia")->toPlainText()));
  QCOMPARE(controle<QLineEdit>("editPorta")->text(), QStringLiteral("COM1"));
  captura("bancada-2-detectada.png");

  clica(controle<QLineEdit>("editNome"));
  controle<QLineEdit>("editNome")->setText(QStringLiteral("Expedição 2"));
  clica(controle<QLineEdit>("editLugar"));
  controle<QLineEdit>("editLugar")->setText(QStringLiteral("Doca norte"));
  clica(controle<QPushButton>("botaoMapeia"));
  QVERIFY2(caixas_.caixas.isEmpty(), caixas_.caixas.isEmpty() ? "" : qPrintable(caixas_.caixas.front().texto));
  QVERIFY(tests::leArquivo(conf_).find("COM1=" + emulador.caminho() +
                                        " 9600 8N1 protocol=command name=\"Expedição 2\" place=\"Doca norte\"") !=
          std::string::npos);
  const auto* balanca = janela_->sitio().procura("COM1");
  QVERIFY(balanca);
  QCOMPARE(QString::fromStdString(balanca->nome), QStringLiteral("Expedição 2"));
  auto* tabela = controle<QTableWidget>("tabelaBalancas");
  QVERIFY(!tabela->findItems(QStringLiteral("Doca norte"), Qt::MatchExactly).isEmpty());
  captura("bancada-3-mapeada.png");

  controle<QTabWidget>("abas")->setCurrentIndex(1);
  ++cliques;  // the Live tab
  QCOMPARE(controle<QComboBox>("comboOnde")->currentText(), QStringLiteral("COM1"));
  clica(controle<QPushButton>("botaoAoVivo"));
  QVERIFY(janela_->aoVivo());
  auto* peso = controle<QLabel>("rotuloPeso");
  QTRY_COMPARE_WITH_TIMEOUT(peso->text(), QStringLiteral("1.250 kg"), kPrazoLeituraMs);
  qInfo("from an unknown port to a mapped, named scale with a live weight: %d clicks, %.1f s", cliques,
        relogio.elapsed() / 1000.0);
  QVERIFY(!controle<QLabel>("rotuloHora")->text().isEmpty());
  QVERIFY(controle<QPushButton>("botaoTara")->isEnabled());
  QTest::mouseClick(controle<QPushButton>("botaoTara"), Qt::LeftButton);
  auto* quadros = controle<QPlainTextEdit>("textoQuadros");
  QTRY_VERIFY_WITH_TIMEOUT(quadros->toPlainText().contains("command taken"), kPrazoLeituraMs);
  captura("bancada-4-ao-vivo.png");

  // Bytes by hand: the emulator answers the request typed as an escape.
  controle<QLineEdit>("editEnvio")->setText(QStringLiteral("\\x05"));
  QTest::mouseClick(controle<QPushButton>("botaoEnvia"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(quadros->toPlainText().contains("-> 05  |\\x05|"), kPrazoLeituraMs);
  controle<QLineEdit>("editEnvio")->setText(QStringLiteral("\\q"));
  QTest::mouseClick(controle<QPushButton>("botaoEnvia"), Qt::LeftButton);
  QCOMPARE(caixas_.caixas.size(), 1);
  QVERIFY(caixas_.caixas.front().texto.contains("\\q"));

  // A paused view shows nothing new, and says so once it goes on.
  QTest::mouseClick(controle<QCheckBox>("caixaPausa"), Qt::LeftButton);
  const auto antes = quadros->toPlainText();
  QTest::qWait(800);
  QCOMPARE(quadros->toPlainText(), antes);
  QTest::mouseClick(controle<QCheckBox>("caixaPausa"), Qt::LeftButton);
  QVERIFY(quadros->toPlainText().contains("not shown during the pause"));
  QTest::mouseClick(controle<QPushButton>("botaoAoVivo"), Qt::LeftButton);
  QVERIFY(!janela_->aoVivo());
}

// The same path with nothing but keys: mnemonics and shortcuts.
void TesteJanelaBancada::doPortaDesconhecidaAoPesoSoComTeclas() {
  tests::Emulador emulador({"--protocol", "command", "--weight", "2.500 kg"});
  janela_ = abreJanela();
  QVERIFY(janela_);
  const auto tecla = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : janela_.get(), k, m);
  };
  const auto digita = [&](const std::string& texto) {
    for (const char c : texto) QTest::keyClick(QApplication::focusWidget(), c);
  };

  tecla(Qt::Key_R, Qt::AltModifier);  // Add&ress
  QCOMPARE(QApplication::focusWidget(), controle<QLineEdit>("editEndereco"));
  digita(emulador.caminho());
  tecla(Qt::Key_Return);
  tecla(Qt::Key_D, Qt::ControlModifier);
  QVERIFY(esperaDeteccao());
  QVERIFY(controle<QLineEdit>("editLinha")->text().endsWith("protocol=command"));
  tecla(Qt::Key_M, Qt::AltModifier);  // Na&me
  digita("Balanca 7");
  tecla(Qt::Key_P, Qt::AltModifier);  // &Place
  digita("Patio");
  tecla(Qt::Key_M, Qt::ControlModifier);
  QTRY_VERIFY(janela_->sitio().procura("COM1"));
  QCOMPARE(QString::fromStdString(janela_->sitio().procura("COM1")->lugar), QStringLiteral("Patio"));

  tecla(Qt::Key_V, Qt::AltModifier);  // Li&ve
  QCOMPARE(controle<QTabWidget>("abas")->currentIndex(), 1);
  tecla(Qt::Key_L, Qt::ControlModifier);
  QTRY_VERIFY(janela_->aoVivo());
  QTRY_COMPARE_WITH_TIMEOUT(controle<QLabel>("rotuloPeso")->text(), QStringLiteral("2.500 kg"), kPrazoLeituraMs);
  tecla(Qt::Key_T, Qt::ControlModifier);
  QTRY_VERIFY_WITH_TIMEOUT(controle<QPlainTextEdit>("textoQuadros")->toPlainText().contains("command taken"),
                           kPrazoLeituraMs);
  tecla(Qt::Key_L, Qt::ControlModifier);
  QTRY_VERIFY(!janela_->aoVivo());
  QVERIFY2(caixas_.caixas.isEmpty(), caixas_.caixas.isEmpty() ? "" : qPrintable(caixas_.caixas.front().texto));
}

// A scale that never answers keeps the sweep going setting after setting:
// the window stays free, shows where it is, and stops at Cancel (Esc).
void TesteJanelaBancada::deteccaoCanceladaNaoPrendeAJanela() {
  tests::Emulador emulador({"--behaviour", "silent"});
  janela_ = abreJanela();
  QVERIFY(janela_);
  controle<QLineEdit>("editEndereco")->setText(QString::fromStdString(emulador.caminho()));
  QTest::mouseClick(controle<QPushButton>("botaoAcrescenta"), Qt::LeftButton);
  QTest::mouseClick(controle<QPushButton>("botaoDetecta"), Qt::LeftButton);
  auto* progresso = controle<QLabel>("rotuloProgresso");
  QTRY_VERIFY_WITH_TIMEOUT(progresso->text().contains("trying"), kPrazoLeituraMs);
  QVERIFY(controle<QPushButton>("botaoCancela")->isEnabled());
  QVERIFY(!controle<QPushButton>("botaoDetecta")->isEnabled());
  QTest::keyClick(janela_.get(), Qt::Key_Escape);
  QTRY_VERIFY_WITH_TIMEOUT(!janela_->detectando(), kPrazoLeituraMs);
  QCOMPARE(progresso->text(), QStringLiteral("Detection cancelled."));
  QVERIFY(controle<QPlainTextEdit>("textoEvidencia")->toPlainText().contains("cancelled"));
  QVERIFY(controle<QPushButton>("botaoDetecta")->isEnabled());
}

// What the window keeps: the last scale, the addresses typed and the
// geometry come back at the next start; an exported site imports whole.
void TesteJanelaBancada::abreOndeParou() {
  janela_ = abreJanela();
  QVERIFY(janela_);
  janela_->setGeometry(40, 50, 820, 610);
  controle<QLineEdit>("editEndereco")->setText(QStringLiteral("tcp://127.0.0.1:4001"));
  QTest::mouseClick(controle<QPushButton>("botaoAcrescenta"), Qt::LeftButton);
  controle<QComboBox>("comboOnde")->setCurrentText(QStringLiteral("tcp://127.0.0.1:4001"));
  const auto exportado = *pasta_ / "levado.json";
  janela_->exportaSitio(exportado);
  janela_->close();
  janela_.reset();

  janela_ = abreJanela();
  QVERIFY(janela_);
  QCOMPARE(controle<QComboBox>("comboOnde")->currentText(), QStringLiteral("tcp://127.0.0.1:4001"));
  QCOMPARE(janela_->size(), QSize(820, 610));
  QVERIFY(!controle<QTableWidget>("tabelaBalancas")->findItems("tcp://127.0.0.1:4001", Qt::MatchExactly).isEmpty());

  // Another computer's site comes in with its scales; a broken one leaves ours.
  tests::escreveArquivo(*pasta_ / "outro.json",
                        R"({"version":1,"scales":[{"port":"COM4","name":"Moega","place":"Silo 2"}],"addresses":[]})");
  janela_->importaSitio(*pasta_ / "outro.json");
  QCOMPARE(QString::fromStdString(janela_->sitio().procura("COM4")->nome), QStringLiteral("Moega"));
  tests::escreveArquivo(*pasta_ / "quebrado.json", "{");
  QVERIFY_THROWS_EXCEPTION(std::exception, janela_->importaSitio(*pasta_ / "quebrado.json"));
  QVERIFY(janela_->sitio().procura("COM4"));
}

// A verification run on the live view: a class III scale, Max 15 kg, e 5 g,
// that reads 10 g heavy at 15 kg (the emulator's --error-at): each proposed
// load is put on the emulator and "placed"; the 15 kg points fail, the
// round fails, and the report writes its PDF and JSON, the JSON also kept
// in the site as the scale's last verification.
void TesteJanelaBancada::verificacaoComUmPontoReprovadoERelatorio() {
  const auto controleDaCarga = *pasta_ / "carga";
  tests::escreveArquivo(controleDaCarga, "0\n");
  tests::Emulador emulador({"--protocol", "command", "--control", controleDaCarga.string(), "--error-at", "15=0.010"});
  tests::escreveArquivo(conf_, "COM1=" + emulador.caminho() + " 9600 8N1 protocol=command\n");
  janela_ = abreJanela();
  QVERIFY(janela_);
  controle<QComboBox>("comboOnde")->setCurrentText(QStringLiteral("COM1"));
  QTest::mouseClick(controle<QPushButton>("botaoAoVivo"), Qt::LeftButton);
  QVERIFY(janela_->aoVivo());
  controle<QTabWidget>("abas")->setCurrentIndex(2);
  controle<QLineEdit>("editE")->setText(QStringLiteral("0.005"));
  controle<QLineEdit>("editMaximo")->setText(QStringLiteral("15"));
  controle<QLineEdit>("editMinimo")->setText(QStringLiteral("0.1"));
  QTest::mouseClick(controle<QPushButton>("botaoComeca"), Qt::LeftButton);
  QVERIFY2(caixas_.caixas.isEmpty(), caixas_.caixas.isEmpty() ? "" : qPrintable(caixas_.caixas.front().texto));
  const auto& ensaio = janela_->ensaioEmCurso();
  QVERIFY(ensaio.pontos().size() > 5);
  auto* tabela = controle<QTableWidget>("tabelaPontos");
  QCOMPARE(tabela->rowCount(), static_cast<int>(ensaio.pontos().size()));
  for (std::size_t i = 0; i < ensaio.pontos().size(); ++i) {
    tests::escreveArquivo(controleDaCarga, protocolos::textoDoDecimal(ensaio.pontos()[i].carga) + "\n");
    QTest::qWait(300);  // the frames before the load was on are not the point's
    QTest::mouseClick(controle<QPushButton>("botaoColocada"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ensaio.medicoes().size(), i + 1, kPrazoLeituraMs);
    const bool em15 = ensaio.pontos()[i].carga == protocolos::Decimal{15, 0} ||
                      protocolos::textoDoDecimal(ensaio.pontos()[i].carga) == "15.000";
    QCOMPARE(ensaio.medicoes()[i].aprovada, !em15);
    QCOMPARE(tabela->item(static_cast<int>(i), 5)->text(), em15 ? QStringLiteral("FAIL") : QStringLiteral("pass"));
    if (i == 0) captura("bancada-5-verificacao.png");
  }
  QVERIFY(!ensaio.aprovadaAteAqui());
  QCOMPARE(controle<QLabel>("rotuloVeredito")->text(), QStringLiteral("round FAILED"));
  QVERIFY(!controle<QPushButton>("botaoColocada")->isEnabled());
  captura("bancada-6-verificacao-reprovada.png");

  const auto pdf = *pasta_ / "relatorio.pdf";
  janela_->escreveRelatorio(pdf);
  QVERIFY(std::filesystem::file_size(pdf) > 1000);
  const auto json = tests::leArquivo(*pasta_ / "relatorio.json");
  QVERIFY(json.find("\"COM1\"") != std::string::npos);
  QCOMPARE(janela_->sitio().procura("COM1")->verificacao.empty(), false);
  QVERIFY2(caixas_.caixas.isEmpty(), caixas_.caixas.isEmpty() ? "" : qPrintable(caixas_.caixas.front().texto));
}

}  // namespace

QTEST_MAIN(TesteJanelaBancada)
#include "TesteJanelaBancada.moc"
