// Message boxes recorded instead of shown.
#pragma once

#include <QList>
#include <functional>

#include "Mensagens.h"

class GravadorDeCaixas : public plataforma::Mensagens {
 public:
  void mostra(const plataforma::Caixa& caixa) override {
    caixas.append(caixa);
    if (aoMostrar) aoMostrar(caixa);
  }
  QList<plataforma::Caixa> caixas;
  // Runs while the box would be open, e.g. to look at the window behind it.
  std::function<void(const plataforma::Caixa&)> aoMostrar;
};
