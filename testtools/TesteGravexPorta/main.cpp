// TesteGravexPorta: opens a typed port through the scale library by hand.
// libGravex.so is bound by the system's loader before this runs.
#include <QApplication>

#include "platform/qt/Fontes.h"
#include "platform/qt/TraducaoQt.h"
#include "platform/qt/LinhaDeComando.h"
#include "testtools/TesteGravexPorta/Unit1.h"

int main(int argc, char* argv[]) {
  // Only --help and --version are read, before a display is needed; Qt's
  // own options reach QApplication.
  if (const auto codigo = platform::respondeAjudaOuVersao(argc, argv, "Tries the scale library by hand on a typed port: \"Conectar\", \"Ler Peso\" and \"Desconectar\".")) return *codigo;
  QApplication aplicacao(argc, argv);
  platform::substituiFontes();
  platform::traduzJanelas(aplicacao);
  platform::MensagensModais caixas;
  const platform::Usuario usuario{caixas, platform::tituloDestaAplicacao()};
  TForm1 Form1(usuario);
  Form1.show();
  return aplicacao.exec();
}
