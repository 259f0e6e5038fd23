// GravexMerak: tests a Merak scale locally or through the remote scale service.
#include <QApplication>
#include <QStandardPaths>

#include "Biblioteca.h"
#include "Fontes.h"
#include "IBalanca.h"
#include "Principal.h"
#include "Titulo.h"

int main(int argc, char* argv[]) {
  QApplication aplicacao(argc, argv);
  plataforma::substituiFontes();
  plataforma::MensagensModais caixas;
  const plataforma::Usuario usuario{
      caixas, QString::fromLocal8Bit(plataforma::tituloAplicacao(
                  QCoreApplication::applicationFilePath().toLocal8Bit().toStdString()))};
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
