#include "platform/qt/TraducaoQt.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/Biblioteca.h"
#include "platform/Traducao.h"

namespace platform {

void traduzJanelas(QApplication& aplicacao) {
  // Owned by the application, so it lives as long as the windows.
  auto* qt = new QTranslator(&aplicacao);
  if (qt->load(QLocale(QLocale::Portuguese, QLocale::Brazil), "qtbase", "_",
               QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(qt);
  else
    delete qt;

  // gettext honours LANGUAGE only when LC_MESSAGES is not plain C; C.UTF-8
  // is built into glibc, so this needs no generated pt_BR locale.
  ::setenv("LANGUAGE", "pt_BR", 1);
  const char* atual = std::setlocale(LC_MESSAGES, nullptr);
  if (!atual || std::strcmp(atual, "C") == 0 || std::strcmp(atual, "POSIX") == 0)
    std::setlocale(LC_MESSAGES, "C.UTF-8");
  vinculaTraducoes(diretorioDoPrograma());
}

}  // namespace platform
