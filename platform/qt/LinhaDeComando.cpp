#include "platform/qt/LinhaDeComando.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace platform {

std::optional<int> respondeAjudaOuVersao(int argc, char** argv, const char* descricao) {
  // A core application only: a display is not needed to answer.
  int n = argc;
  QCoreApplication nucleo(n, argv);
  QCoreApplication::setApplicationVersion(QStringLiteral(GRAVEX_VERSAO));
  QCommandLineParser leitor;
  leitor.setApplicationDescription(QString::fromUtf8(descricao));
  // "-reverse" is one of Qt's options, not -r -e -v ...
  leitor.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption ajuda = leitor.addHelpOption();
  const QCommandLineOption versao = leitor.addVersionOption();
  // Anything else (Qt's options and their values) is not ours to refuse.
  leitor.parse(nucleo.arguments());
  QString texto;
  if (leitor.isSet(versao))
    texto = QCoreApplication::applicationName() + ' ' + QCoreApplication::applicationVersion() + '\n';
  else if (leitor.isSet(ajuda) || leitor.isSet(QStringLiteral("help-all")))
    texto = leitor.helpText();
  else
    return std::nullopt;
  std::fputs(texto.toLocal8Bit().constData(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace platform
