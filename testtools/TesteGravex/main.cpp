// TesteGravex: tries the scale library by hand. libGravex.so is bound by the
// system's loader before this runs.
#include <QApplication>

#include "Fontes.h"
#include "TraducaoQt.h"
#include "platform/qt/LinhaDeComando.h"
#include "Unit1.h"

int main(int argc, char* argv[]) {
  // Only --help and --version are read, before a display is needed; Qt's
  // own options reach QApplication.
  if (const auto codigo = plataforma::respondeAjudaOuVersao(argc, argv, "Tries the scale library by hand: port, model and mode, then \"Conectar\", \"Ler Peso\" and \"Desconectar\".")) return *codigo;
  QApplication aplicacao(argc, argv);
  plataforma::substituiFontes();
  plataforma::traduzJanelas(aplicacao);
  plataforma::MensagensModais caixas;
  const plataforma::Usuario usuario{caixas, plataforma::tituloDestaAplicacao()};
  TForm1 Form1(usuario);
  Form1.show();
  return aplicacao.exec();
}
