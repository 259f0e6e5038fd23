#include "platform/qt/Mensagens.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include "platform/Erros.h"
#include "platform/Titulo.h"

namespace platform {

namespace {

// QMessageBox places itself before it lays out its text, which happens as it
// is shown: centred by its first size, it ends up off-centre by its final
// one. It is centred again once it has that size.
class CaixaCentrada : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* evento) override {
    QMessageBox::showEvent(evento);
    centraNaTela(this);
  }
};

}  // namespace

void centraNaTela(QWidget* janela) {
  const QScreen* tela = janela->screen() ? janela->screen() : QGuiApplication::primaryScreen();
  if (!tela) return;
  QRect externo = janela->frameGeometry();
  externo.moveCenter(tela->availableGeometry().center());
  janela->move(externo.topLeft());
}

void MensagensModais::mostra(const Caixa& caixa) {
  // No parent: the box is modal over every window of the application.
  CaixaCentrada box(caixa.icone == Icone::Erro ? QMessageBox::Critical : QMessageBox::NoIcon,
                    caixa.titulo, caixa.texto, QMessageBox::Ok);
  // Failure texts come from the library, the service and the system: a "<b>"
  // or an "&lt;" in them is text to show as it is, never markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

QString tituloDestaAplicacao() {
  return QString::fromLocal8Bit(
      tituloAplicacao(QCoreApplication::applicationFilePath().toLocal8Bit().toStdString()));
}

void Usuario::informa(const QString& texto) const {
  mensagens.mostra({tituloAplicacao, texto, Icone::Nenhum});
}

void Usuario::relataFalha(const std::exception& falha) const {
  if (dynamic_cast<const EAbort*>(&falha)) return;
  mensagens.mostra({tituloAplicacao,
                    QString::fromLocal8Bit(textoDoRelatorio(falha.what())),
                    Icone::Erro});
}

}  // namespace platform
