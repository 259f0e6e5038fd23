// Every modal message box of the programs goes through this one interface,
// so a test can record the boxes instead of blocking on them.
#pragma once

#include <QString>
#include <exception>

class QWidget;

namespace platform {

enum class Icone { Nenhum, Erro };

// One modal box with a single OK button.
struct Caixa {
  QString titulo;
  QString texto;
  Icone icone = Icone::Nenhum;
};

class Mensagens {
 public:
  virtual ~Mensagens() = default;
  // Shows the box and returns when the user has closed it.
  virtual void mostra(const Caixa& caixa) = 0;
};

// The real boxes, QMessageBox over the application's windows, in plain text
// and centred on the screen's available area.
class MensagensModais : public Mensagens {
 public:
  void mostra(const Caixa& caixa) override;
};

// Moves a top-level window, at its final size, to the centre of its
// screen's available area (the screen less panels and docks).
void centraNaTela(QWidget* janela);

// The title of the running program (the title rule on its file name).
QString tituloDestaAplicacao();

// What a window needs to talk to its user: its boxes and the title they carry.
struct Usuario {
  Mensagens& mensagens;
  QString tituloAplicacao;

  // An information box: the application's title, no icon.
  void informa(const QString& texto) const;
  // The default failure report: the application's title, the error icon and
  // the failure's message with the full-stop rule; nothing for a silent abort.
  void relataFalha(const std::exception& falha) const;
};

// Runs a handler; a failure that escapes it goes to the default failure
// report, and the event loop goes on.
template <class Handler>
void guarda(const Usuario& usuario, Handler&& handler) {
  try {
    handler();
  } catch (const std::exception& falha) {
    usuario.relataFalha(falha);
  }
}

}  // namespace platform
