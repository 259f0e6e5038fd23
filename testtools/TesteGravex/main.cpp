// TesteGravex: tries the scale library by hand. libGravex.so is bound by the
// system's loader before this runs.
#include <QApplication>

#include "Fontes.h"
#include "Unit1.h"

int main(int, char* argv[]) {
  // The program reads no command line: Qt is shown only the program's name.
  int soONome = 1;
  QApplication aplicacao(soONome, argv);
  plataforma::substituiFontes();
  plataforma::MensagensModais caixas;
  const plataforma::Usuario usuario{caixas, plataforma::tituloDestaAplicacao()};
  TForm1 Form1(usuario);
  Form1.show();
  return aplicacao.exec();
}
