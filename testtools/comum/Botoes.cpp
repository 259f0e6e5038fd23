#include "testtools/comum/Botoes.h"

#include <QLineEdit>

#include "platform/ArquivoPeso.h"
#include "platform/qt/CursorOcupado.h"
#include "platform/qt/TextoInteiro.h"
#include "scale/Gravex.h"
#include "platform/Biblioteca.h"
#include "platform/Texto8Bits.h"

namespace testtools {

std::string oitoBits(const QString& texto) { return texto.toLocal8Bit().toStdString(); }

// Every call into the library is guarded: what it raises, of whatever type,
// reaches the default failure report as our own failure.
void desconecta(const platform::Usuario& usuario) {
  {
    platform::CursorOcupado ocupado;
    platform::chamaBiblioteca([] { _FechaPortaSerial(); });
  }
  usuario.informa(QStringLiteral("Desconexão efetuada com sucesso"));
}

void lePeso(std::string& peso, QLineEdit* mostrador, const QFont& fonte, const QLineEdit* arquivo) {
  {
    platform::CursorOcupado ocupado;
    peso = platform::chamaBiblioteca([] { return std::string(scale::textoOuVazio(_Gravex())); });
  }
  // The file gets the library's bytes; the display their characters.
  platform::mostraInteiro(mostrador, QString::fromStdString(platform::paraUtf8(peso)), fonte);
  platform::gravaArquivoPeso(oitoBits(arquivo->text()), peso);
}

}  // namespace testtools
