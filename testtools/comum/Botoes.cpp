#include "Botoes.h"

#include <QLineEdit>

#include "ArquivoPeso.h"
#include "Gravex.h"
#include "platform/Biblioteca.h"

namespace testtools {

std::string oitoBits(const QString& texto) { return texto.toLocal8Bit().toStdString(); }

// Every call into the library is guarded: what it raises, of whatever type,
// reaches the default failure report as our own failure.
void desconecta(const plataforma::Usuario& usuario) {
  plataforma::chamaBiblioteca([] { _FechaPortaSerial(); });
  usuario.informa(QStringLiteral("Desconexão efetuada com sucesso"));
}

void lePeso(std::string& peso, QLineEdit* mostrador, const QLineEdit* arquivo) {
  peso = plataforma::chamaBiblioteca([] { return std::string(gravex::textoOuVazio(_Gravex())); });
  mostrador->setText(QString::fromLocal8Bit(peso));
  plataforma::gravaArquivoPeso(oitoBits(arquivo->text()), peso);
}

}  // namespace testtools
