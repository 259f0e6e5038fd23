#include "Botoes.h"

#include <QLineEdit>

#include "ArquivoPeso.h"
#include "Gravex.h"

namespace testtools {

std::string oitoBits(const QString& texto) { return texto.toLocal8Bit().toStdString(); }

void desconecta(const plataforma::Usuario& usuario) {
  _FechaPortaSerial();
  usuario.informa(QStringLiteral("Desconexão efetuada com sucesso"));
}

void lePeso(std::string& peso, QLineEdit* mostrador, const QLineEdit* arquivo) {
  peso = gravex::textoOuVazio(_Gravex());
  mostrador->setText(QString::fromLocal8Bit(peso));
  plataforma::gravaArquivoPeso(oitoBits(arquivo->text()), peso);
}

}  // namespace testtools
