#include "Botoes.h"

#include <QLineEdit>

#include "ArquivoPeso.h"
#include "CursorOcupado.h"
#include "Gravex.h"
#include "platform/Biblioteca.h"
#include "platform/Texto8Bits.h"

namespace testtools {

std::string oitoBits(const QString& texto) { return texto.toLocal8Bit().toStdString(); }

// Every call into the library is guarded: what it raises, of whatever type,
// reaches the default failure report as our own failure.
void desconecta(const plataforma::Usuario& usuario) {
  {
    plataforma::CursorOcupado ocupado;
    plataforma::chamaBiblioteca([] { _FechaPortaSerial(); });
  }
  usuario.informa(QStringLiteral("Desconexão efetuada com sucesso"));
}

void lePeso(std::string& peso, QLineEdit* mostrador, const QLineEdit* arquivo) {
  {
    plataforma::CursorOcupado ocupado;
    peso = plataforma::chamaBiblioteca([] { return std::string(gravex::textoOuVazio(_Gravex())); });
  }
  // The file gets the library's bytes; the display their characters.
  mostrador->setText(QString::fromStdString(plataforma::paraUtf8(peso)));
  plataforma::gravaArquivoPeso(oitoBits(arquivo->text()), peso);
}

}  // namespace testtools
