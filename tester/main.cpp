// GravexMerak: tests a Merak scale locally or through the remote scale service.
#include <QApplication>
#include <QStandardPaths>

#include "Biblioteca.h"
#include "Fontes.h"
#include "IBalanca.h"
#include "Icone.h"
#include "Principal.h"

int main(int, char* argv[]) {
  // The program reads no command line: Qt is shown only the program's name.
  int soONome = 1;
  QApplication aplicacao(soONome, argv);
  aplicacao.setWindowIcon(iconeGravexMerak());
  plataforma::substituiFontes();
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
