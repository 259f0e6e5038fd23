// Message boxes recorded instead of shown.
#pragma once

#include <QList>
#include <functional>

#include "platform/qt/Mensagens.h"

class GravadorDeCaixas : public platform::Mensagens {
 public:
  void mostra(const platform::Caixa& caixa) override {
    caixas.append(caixa);
    if (aoMostrar) aoMostrar(caixa);
  }
  QList<platform::Caixa> caixas;
  // Runs while the box would be open, e.g. to look at the window behind it.
  std::function<void(const platform::Caixa&)> aoMostrar;
};
