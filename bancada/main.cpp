// GravexBancada: the technician's workbench for installing scales.
#include <QApplication>

#include "bancada/Bancada.h"
#include "platform/qt/Fontes.h"
#include "platform/qt/LinhaDeComando.h"
#include "platform/qt/TraducaoQt.h"

int main(int argc, char* argv[]) {
  // When this yields an exit code, for help or version, the program returns it before any Qt
  // object exists.
  if (const auto codigo = platform::respondeAjudaOuVersao(
          argc, argv,
          "The technician's workbench: finds the scales this computer reaches (serial ports, device servers, a "
          "gravex-service), detects how each speaks, writes its mapping line with a name and a place, and shows "
          "its weight and frames live, with tare, zero and bytes sent by hand. The site is kept in "
          "$XDG_DATA_HOME/gravexmerak/bancada.json."))
    return *codigo;
  QApplication aplicacao(argc, argv);
  // Fonts and translation are set on the application before any window is built.
  platform::substituiFontes();
  platform::traduzJanelas(aplicacao);
  platform::MensagensModais caixas;
  const platform::Usuario usuario{caixas, QStringLiteral("GravexBancada")};
  platform::guarda(usuario, [&] {
    // The window is built inside the lambda, so it is destroyed before main returns; it gets the
    // user and the site file's path.
    bancada::JanelaBancada janela({usuario, bancada::arquivoDoSitio()});
    janela.show();
    aplicacao.exec();
  });
  // Exits with 0 whatever exec returned.
  return 0;
}
