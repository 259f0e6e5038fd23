#include "testtools/comum/JanelaDeTeste.h"

#include <QLineEdit>
#include <QPushButton>

#include "testtools/comum/Aparencia.h"
#include "testtools/comum/Botoes.h"

namespace testtools {

JanelaDeTeste::JanelaDeTeste(platform::Usuario usuario, QWidget* parent)
    : QWidget(parent), usuario_(std::move(usuario)) {}

void JanelaDeTeste::monta(QPoint posicao, QSize cliente, QLineEdit* mostrador, QLineEdit* arquivo,
                          QPushButton* const (&botoes)[4]) {
  mostrador_ = mostrador;
  arquivo_ = arquivo;
  montaJanela(this, posicao, cliente, mostrador, arquivo);
  fonteDoMostrador_ = mostrador->font();
  const std::function<void()> handlers[4] = {[this] { Button1Click(); }, [this] { Button2Click(); },
                                             [this] { Button3Click(); }, [this] { Button4Click(); }};
  for (int i = 0; i < 4; ++i)
    connect(botoes[i], &QPushButton::clicked, this, [this, handler = handlers[i]] { trata(handler); });
}

void JanelaDeTeste::trata(const std::function<void()>& handler) { platform::guarda(usuario_, handler); }

// "Desconectar": the library's result is not looked at.
void JanelaDeTeste::Button2Click() { desconecta(usuario_); }

// "Ler Peso": no check first; the weight is shown before the file is
// written, so it stays shown when writing fails.
void JanelaDeTeste::Button3Click() { lePeso(PesoLido, mostrador_, fonteDoMostrador_, arquivo_); }

// "Sair".
void JanelaDeTeste::Button4Click() { close(); }

}  // namespace testtools
