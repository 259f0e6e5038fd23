#include "Mensagens.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "Erros.h"
#include "Titulo.h"

namespace plataforma {

void MensagensModais::mostra(const Caixa& caixa) {
  // No parent: the box is centred on the screen and modal over every window
  // of the application.
  QMessageBox box(caixa.icone == Icone::Erro ? QMessageBox::Critical : QMessageBox::NoIcon,
                  caixa.titulo, caixa.texto, QMessageBox::Ok);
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

}  // namespace plataforma
