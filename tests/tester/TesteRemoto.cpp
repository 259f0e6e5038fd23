// GravexMerak in Remote mode: the real window, driven by keys, clicks and
// focus changes, against scripted IBalanca services on 127.0.0.1, with the
// message boxes recorded instead of shown.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "service/IBalanca.h"
#include "tests/support/AcessoTlsTeste.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/support/ServicoRodando.h"
#include "tests/support/qt/JanelaPrincipalTeste.h"
#include "tests/support/ServidorSoapTeste.h"

using tests::Resposta;
using tests::ServidorSoapTeste;

namespace {

const QString kIndisponivel = "O serviço requisitado não está disponível";

// A loopback address where nothing listens.
std::string urlMorta() {
  return "http://127.0.0.1:" + std::to_string(tests::PortaFechada()) +
         "/scripts/merak.exe/soap/IBalanca";
}

Resposta falhaDoServico() { return {500, ServidorSoapTeste::Falha("Balança desligada")}; }

}  // namespace

class TesteRemoto : public QObject, private JanelaPrincipalTeste {
  Q_OBJECT

 private:
  std::unique_ptr<ServidorSoapTeste> servidor;

  QByteArray bytesIni() const {
    QFile f(arquivoIni());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
  }

  void remota() { escolhe(conexao(), 1); }
  void local() { escolhe(conexao(), 0); }

  // Types into the URL field and leaves it with Tab, as a user does.
  void digitaURL(const QString& texto) {
    url()->setFocus();
    QVERIFY(url()->hasFocus());
    url()->selectAll();
    QTest::keyClick(url(), Qt::Key_Backspace);
    QTest::keyClicks(url(), texto);
    QTest::keyClick(url(), Qt::Key_Tab);
    QVERIFY(!url()->hasFocus());
  }
  void clica() { QTest::mouseClick(botao(), Qt::LeftButton); }

  void confereListas(int p, int m, int o) {
    QCOMPARE(porta()->currentIndex(), p);
    QCOMPARE(modelo()->currentIndex(), m);
    QCOMPARE(modo()->currentIndex(), o);
  }
  // The word of the last AlteraConfiguracao the service received.
  QString ultimaPalavraEnviada() {
    const auto todas = servidor->Requisicoes();
    for (auto r = todas.rbegin(); r != todas.rend(); ++r)
      if (r->operacao == "AlteraConfiguracao") {
        const auto& corpo = r->corpo;
        const auto i = corpo.find("<Configuracao");
        const auto a = corpo.find('>', i) + 1;
        return QString::fromStdString(corpo.substr(a, corpo.find('<', a) - a));
      }
    return {};
  }
  QStringList textos() {
    QStringList r;
    for (const auto& c : caixas.caixas) r << c.texto;
    return r;
  }
  void confereIndisponivel(const platform::Caixa& c) {
    QCOMPARE(c.texto, kIndisponivel);
    QCOMPARE(c.titulo, QString("Atenção"));
    QCOMPARE(c.icone, platform::Icone::Nenhum);
  }

  // A click whose reading fails: the service-unavailable message shows while
  // the button is still disabled, the button comes back, the display stays empty.
  void leituraFalhaComBotaoDesabilitadoNaMensagem() {
    bool habilitadoNaCaixa = true;
    caixas.aoMostrar = [&](const platform::Caixa&) { habilitadoNaCaixa = botao()->isEnabled(); };
    clica();
    QCOMPARE(caixas.caixas.size(), 1);
    confereIndisponivel(caixas.caixas.first());
    QVERIFY(!habilitadoNaCaixa);
    QVERIFY(botao()->isEnabled());
    QCOMPARE(peso()->text(), QString());
  }

  // Connected to the test service with `palavra` as its word.
  void conectado(int32_t palavra = 43) {
    servidor->DefineConfiguracao(palavra);
    abre();
    remota();
    digitaURL(QString::fromStdString(servidor->Url()));
    QVERIFY(caixas.caixas.isEmpty());
  }

 private slots:
  void initTestCase() { NS_IBalanca::registraIBalanca(); }
  void init() {
    temporario = std::make_unique<QTemporaryDir>();
    QVERIFY(temporario->isValid());
    qputenv("FAKE_GRAVEX_LOG", temporario->filePath("chamadas.log").toLocal8Bit());
    caixas.caixas.clear();
    caixas.aoMostrar = nullptr;
    servidor = std::make_unique<ServidorSoapTeste>();
  }
  void cleanup() {
    janela.reset();
    servidor.reset();
  }

  void remotaComURLVazia() {
    abre();
    clica();  // a Local reading puts a weight on the display
    QVERIFY(!peso()->text().isEmpty());
    remota();
    QVERIFY(url()->isEnabled());
    confereListas(-1, -1, -1);
    QCOMPARE(peso()->text(), QString());
    QVERIFY(caixas.caixas.isEmpty());
    QVERIFY(servidor->Requisicoes().empty());
    // A pick with no interface held sends nothing and writes nothing.
    escolhe(porta(), 2);
    QVERIFY(servidor->Requisicoes().empty());
    QCOMPARE(bytesIni(), QByteArray("<none>"));
  }

  void conectaEMostraAPalavra_data() {
    QTest::addColumn<int>("palavra");
    QTest::addColumn<int>("p");
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("o");
    QTest::newRow("43") << 43 << 2 << 5 << 1;
    QTest::newRow("125") << 125 << 7 << 6 << 1;
    QTest::newRow("0") << 0 << 0 << 0 << 0;
    QTest::newRow("14: model field 7") << 14 << 0 << -1 << 0;
    QTest::newRow("128: port field 8") << 128 << -1 << 0 << 0;
    QTest::newRow("-16: negative port") << -16 << -1 << 0 << 0;
    QTest::newRow("-1") << -1 << -1 << -1 << 1;
  }
  void conectaEMostraAPalavra() {
    QFETCH(int, palavra);
    QFETCH(int, p);
    QFETCH(int, m);
    QFETCH(int, o);
    guardaIni("[Configuracao]\r\nIPortaSerial=1\r\n");
    conectado(palavra);
    confereListas(p, m, o);
    // Showing the word sends nothing back and writes nothing.
    QCOMPARE(servidor->Chamadas("LeConfiguracao"), 1);
    QCOMPARE(servidor->Chamadas("AlteraConfiguracao"), 0);
    QCOMPARE(bytesIni(), QByteArray("[Configuracao]\r\nIPortaSerial=1\r\n"));
  }

  void escolhasEnviamAPalavra() {
    conectado(0);
    escolhe(porta(), 2);
    QCOMPARE(ultimaPalavraEnviada(), QString("32"));
    escolhe(modelo(), 5);
    QCOMPARE(ultimaPalavraEnviada(), QString("42"));
    escolhe(modo(), 1);
    QCOMPARE(ultimaPalavraEnviada(), QString("43"));
    QCOMPARE(servidor->Configuracao(), 43);
    QCOMPARE(bytesIni(), QByteArray("<none>"));
  }

  void enviosDepoisDeLeituraFalha() {
    servidor->Roteiro("LeConfiguracao", falhaDoServico());
    abre();
    remota();
    digitaURL(QString::fromStdString(servidor->Url()));
    confereListas(-1, -1, -1);
    QCOMPARE(caixas.caixas.size(), 1);
    confereIndisponivel(caixas.caixas.first());
    // The interface is held: picks go to the service, no selection as -1.
    escolhe(porta(), 1);
    QCOMPARE(ultimaPalavraEnviada(), QString("13"));
    escolhe(modo(), 1);
    QCOMPARE(ultimaPalavraEnviada(), QString("15"));
  }

  void urlMortaDepoisTrocaSemGuarda() {
    const std::string morta = urlMorta();
    abre();
    remota();
    digitaURL(QString::fromStdString(morta));
    confereListas(-1, -1, -1);
    QCOMPARE(caixas.caixas.size(), 1);
    confereIndisponivel(caixas.caixas.first());

    // Back in Local mode the lists come from the settings file; a reading
    // puts a weight on the display.
    local();
    confereListas(0, 0, 0);
    clica();
    const QString pesoLocal = peso()->text();
    QVERIFY(!pesoLocal.isEmpty());

    // The interface is still held: the next switch reads through it with no
    // guard, and the default failure report shows the failure's own message.
    remota();
    QCOMPARE(caixas.caixas.size(), 2);
    const auto& relatorio = caixas.caixas.last();
    QCOMPARE(relatorio.titulo, QString("Gravexmerak"));
    QCOMPARE(relatorio.icone, platform::Icone::Erro);
    QVERIFY2(relatorio.texto.contains(" - URL:" + QString::fromStdString(morta) +
                                      " - SOAPAction:urn:Balanca-IBalanca#LeConfiguracao"),
             qPrintable(relatorio.texto));
    QVERIFY(relatorio.texto.endsWith('.'));
    // Lists and display keep what they showed; the window goes on.
    confereListas(0, 0, 0);
    QCOMPARE(peso()->text(), pesoLocal);
    QVERIFY(url()->isEnabled());
  }

  void localEVoltaConectado() {
    guardaIni("[Configuracao]\r\nIPortaSerial=4\r\nIModeloBalanca=1\r\nIModoOperacao=0\r\n");
    conectado(43);
    confereListas(2, 5, 1);
    local();
    confereListas(4, 1, 0);
    QVERIFY(!url()->isEnabled());
    servidor->DefineConfiguracao(125);
    remota();
    confereListas(7, 6, 1);
    // The same proxy and connection: no new connection, one more read.
    QCOMPARE(servidor->ConexoesAceitas(), 1);
    QCOMPARE(servidor->Chamadas("LeConfiguracao"), 2);
    QVERIFY(caixas.caixas.isEmpty());
  }

  void urlInalteradaNadaFaz() {
    conectado(43);
    servidor->DefinePeso("9,9 kg");
    clica();
    QCOMPARE(peso()->text(), QString("9,9 kg"));
    digitaURL(QString::fromStdString(servidor->Url()));
    QCOMPARE(peso()->text(), QString("9,9 kg"));
    QCOMPARE(servidor->Chamadas("LeConfiguracao"), 1);
  }

  void soACaixaDasLetrasMudaConectaDeNovo() {
    conectado(43);
    QString outra = QString::fromStdString(servidor->Url());
    outra.replace("IBalanca", "IBALANCA");
    digitaURL(outra);
    QCOMPARE(servidor->Chamadas("LeConfiguracao"), 2);
    QCOMPARE(QString::fromStdString(servidor->Requisicoes().back().alvo),
             QString("/scripts/merak.exe/soap/IBALANCA"));
    QCOMPARE(servidor->ConexoesAceitas(), 2);  // a new proxy, a new connection
  }

  void urlEsvaziadaMantemAConexao() {
    conectado(43);
    servidor->DefinePeso("5 kg");
    clica();
    digitaURL("");
    confereListas(-1, -1, -1);
    QCOMPARE(peso()->text(), QString());
    QVERIFY(caixas.caixas.isEmpty());
    // Reads and picks still go to the service connected before.
    clica();
    QCOMPARE(peso()->text(), QString("5 kg"));
    escolhe(porta(), 1);
    QCOMPARE(ultimaPalavraEnviada(), QString("13"));
    // The field was committed empty: typing the old URL again connects anew.
    digitaURL(QString::fromStdString(servidor->Url()));
    QCOMPARE(servidor->Chamadas("LeConfiguracao"), 2);
  }

  void novaURLConectadoLiberaAntesDeDestruir() {
    conectado(43);
    ServidorSoapTeste outro;
    outro.DefineConfiguracao(17);
    digitaURL(QString::fromStdString(outro.Url()));
    confereListas(1, 0, 1);
    servidor->DefinePeso("velho");
    outro.DefinePeso("novo");
    clica();
    QCOMPARE(peso()->text(), QString("novo"));
    QCOMPARE(servidor->Chamadas("Gravex"), 0);
    // The window releases its interface before it destroys its proxy (the
    // proxy aborts a debug build otherwise), also at its own end.
    janela.reset();
  }

  void urlRecusadaDeixaSemInterface() {
    conectado(43);
    digitaURL("ftp://127.0.0.1/scripts/merak.exe/soap/IBalanca");
    QCOMPARE(caixas.caixas.size(), 1);
    confereIndisponivel(caixas.caixas.first());
    confereListas(-1, -1, -1);
    const auto antes = servidor->Requisicoes().size();
    escolhe(porta(), 3);
    clica();
    QCOMPARE(caixas.caixas.size(), 2);
    confereIndisponivel(caixas.caixas.last());
    QCOMPARE(servidor->Requisicoes().size(), antes);
  }

  void leituraRemota() {
    conectado(43);
    servidor->DefinePeso("  12,345 kg ");
    // It goes to the service whatever the lists show.
    porta()->setCurrentIndex(-1);
    clica();
    QCOMPARE(peso()->text(), QString("  12,345 kg "));
    QVERIFY(botao()->isEnabled());
    // The type size follows the model list in Remote mode too.
    QCOMPARE(peso()->font().pointSize(), 10);
  }

  void leituraSemInterface() {
    abre();
    remota();
    leituraFalhaComBotaoDesabilitadoNaMensagem();
  }

  void leituraQueFalhaMostraComBotaoDesabilitado() {
    conectado(43);
    servidor->Roteiro("Gravex", falhaDoServico());
    leituraFalhaComBotaoDesabilitadoNaMensagem();
  }

  void alteracaoQueFalhaVaiAoRelatorio() {
    conectado(43);
    servidor->Roteiro("AlteraConfiguracao", falhaDoServico());
    escolhe(porta(), 1);
    QCOMPARE(textos(), QStringList{"Balança desligada."});
    QCOMPARE(caixas.caixas.first().icone, platform::Icone::Erro);
    confereListas(1, 5, 1);  // the user's choice stays
    // The connection stays held and is used again.
    servidor->LimpaRoteiros();
    escolhe(porta(), 0);
    QCOMPARE(ultimaPalavraEnviada(), QString("11"));
    QCOMPARE(servidor->ConexoesAceitas(), 1);  // a Fault is an answer: the connection stays
  }

  void remotaComURLGuardadaConecta() {
    servidor->DefineConfiguracao(41);
    guardaIni("[Configuracao]\r\nURL=" + QByteArray::fromStdString(servidor->Url()) + "\r\n");
    abre();
    QCOMPARE(url()->text(), QString::fromStdString(servidor->Url()));
    QVERIFY(servidor->Requisicoes().empty());  // nothing before the switch
    remota();
    confereListas(2, 4, 1);
  }

  // The real service over TLS with a read user, its CA trusted through
  // CURL_CA_BUNDLE: the configuration shows; a pick's AlteraConfiguracao is
  // refused and the refusal reaches the default failure report with the
  // password hidden.
  void servicoTlsComUsuarioDeLeitura() {
    tests::PastaTemporaria pasta;
    tests::AcessoTlsTeste acesso(pasta);
    QCOMPARE(acesso.adicionaUsuario("leitor", "pw-secreta"), 0);
    tests::ServicoRodando servico(pasta, acesso.opcoes());
    const std::string endereco = servico.url();
    QVERIFY2(endereco.rfind("https://", 0) == 0, endereco.c_str());
    qputenv("CURL_CA_BUNDLE", QByteArray::fromStdString(acesso.ca().string()));
    struct Limpa {
      ~Limpa() { qunsetenv("CURL_CA_BUNDLE"); }
    } limpa;

    abre();
    remota();
    digitaURL(QString::fromStdString("https://leitor:pw-secreta@" + endereco.substr(8)));
    QVERIFY2(caixas.caixas.isEmpty(), qPrintable(textos().join('|')));
    confereListas(0, 0, 0);  // the word 0 the service starts with

    escolhe(porta(), 1);  // one step: one AlteraConfiguracao
    QVERIFY2(caixas.caixas.size() == 1, qPrintable(textos().join('|')));
    const QString relatorio = caixas.caixas.first().texto;
    QCOMPARE(caixas.caixas.first().icone, platform::Icone::Erro);
    QVERIFY2(relatorio.contains("(403)") && relatorio.contains("leitor:***@127.0.0.1"), qPrintable(relatorio));
    QVERIFY2(!relatorio.contains("pw-secreta"), qPrintable(relatorio));
    // The log line follows the answer's last byte: give it a moment.
    QTRY_VERIFY_WITH_TIMEOUT(servico.processo().erros().find(" 403 ") != std::string::npos, 5000);
    QVERIFY(servico.processo().erros().find("user=leitor") != std::string::npos);
    QVERIFY(servico.processo().erros().find("pw-secreta") == std::string::npos);
  }
};

QTEST_MAIN(TesteRemoto)
#include "TesteRemoto.moc"
