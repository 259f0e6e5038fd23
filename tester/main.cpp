// GravexMerak: tests a Merak scale locally or through the remote scale service.
#include <QApplication>
#include <QStandardPaths>

#include "platform/Biblioteca.h"
#include "platform/qt/Fontes.h"
#include "platform/qt/TraducaoQt.h"
#include "platform/qt/LinhaDeComando.h"
#include "service/IBalanca.h"
#include "tester/Icone.h"
#include "tester/Principal.h"

int main(int argc, char* argv[]) {
  // Only --help and --version are read, before a display is needed; Qt's
  // own options reach QApplication.
  if (const auto codigo = platform::respondeAjudaOuVersao(argc, argv, "Tests a Merak scale locally through libGravex.so or through the remote scale service IBalanca.")) return *codigo;
  QApplication aplicacao(argc, argv);
  aplicacao.setWindowIcon(iconeGravexMerak());
  platform::substituiFontes();
  platform::traduzJanelas(aplicacao);
  platform::MensagensModais caixas;
  const platform::Usuario usuario{caixas, platform::tituloDestaAplicacao()};
  platform::guarda(usuario, [&] {
    NS_IBalanca::registraIBalanca();
    TFormPrincipal FormPrincipal(AmbienteTestador{
        usuario, platform::diretorioDoPrograma(),
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString()});
    FormPrincipal.show();
    aplicacao.exec();
  });
  return 0;
}
