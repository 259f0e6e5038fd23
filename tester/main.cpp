// GravexMerak: tests a Merak scale locally or through the remote scale service.
#include <QApplication>
#include <QStandardPaths>

#include "Biblioteca.h"
#include "Fontes.h"
#include "TraducaoQt.h"
#include "platform/qt/LinhaDeComando.h"
#include "IBalanca.h"
#include "Icone.h"
#include "Principal.h"

int main(int argc, char* argv[]) {
  // Only --help and --version are read, before a display is needed; Qt's
  // own options reach QApplication.
  if (const auto codigo = plataforma::respondeAjudaOuVersao(argc, argv, "Tests a Merak scale locally through libGravex.so or through the remote scale service IBalanca.")) return *codigo;
  QApplication aplicacao(argc, argv);
  aplicacao.setWindowIcon(iconeGravexMerak());
  plataforma::substituiFontes();
  plataforma::traduzJanelas(aplicacao);
  plataforma::MensagensModais caixas;
  const plataforma::Usuario usuario{caixas, plataforma::tituloDestaAplicacao()};
  plataforma::guarda(usuario, [&] {
    NS_IBalanca::RegistraIBalanca();
    TFormPrincipal FormPrincipal(AmbienteTestador{
        usuario, plataforma::diretorioDoPrograma(),
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString()});
    FormPrincipal.show();
    aplicacao.exec();
  });
  return 0;
}
