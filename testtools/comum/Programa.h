// The whole of a test tool's main(): --help and --version before any display,
// then the window `Janela` until it closes. libGravex.so is bound by the
// system's loader before this runs.
#pragma once

#include <QApplication>

#include "platform/qt/Fontes.h"
#include "platform/qt/LinhaDeComando.h"
#include "platform/qt/Mensagens.h"
#include "platform/qt/TraducaoQt.h"

namespace testtools {

template <class Janela>
int executa(int argc, char* argv[], const char* ajuda) {
  // Only --help and --version are read, before a display is needed; Qt's
  // own options reach QApplication.
  if (const auto codigo = platform::respondeAjudaOuVersao(argc, argv, ajuda)) return *codigo;
  QApplication aplicacao(argc, argv);
  platform::substituiFontes();
  platform::traduzJanelas(aplicacao);
  platform::MensagensModais caixas;
  const platform::Usuario usuario{caixas, platform::tituloDestaAplicacao()};
  Janela Form1(usuario);
  Form1.show();
  return aplicacao.exec();
}

}  // namespace testtools
