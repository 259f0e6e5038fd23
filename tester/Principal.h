// GravexMerak's one window: a connection, a port, a model and a mode are
// chosen in four lists; "Ler Peso" reads the scale, locally through the scale
// library or remotely through the remote scale service.
#pragma once

#include <QFont>
#include <QWidget>
#include <filesystem>

#include <memory>

#include "platform/ArquivoIni.h"
#include "service/IBalanca.h"
#include "platform/qt/Mensagens.h"
#include "service/THTTPRIO.h"
#include "platform/Texto8Bits.h"

namespace Ui {
class FormPrincipal;
}

// What the window needs from the world around it.
struct AmbienteTestador {
  platform::Usuario usuario;
  // Where the scale library is looked for before the system's search.
  std::filesystem::path diretorioBiblioteca;
  // The folder that holds the settings file.
  std::filesystem::path diretorioConfiguracao;
};

class TFormPrincipal : public QWidget {
  Q_OBJECT

 public:
  explicit TFormPrincipal(AmbienteTestador ambiente, QWidget* parent = nullptr);
  ~TFormPrincipal() override;

  // The window's event handlers, by the names of their controls and events.
  void FormShow();
  void ComboBoxConexaoChange();
  void EditURLExit();
  void ComboBoxConfiguracaoChange();
  void BitBtnLerPesoClick();
  void FormClose();
  void FormDestroy();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* objeto, QEvent* event) override;

 private:
  void LeituraLocal();
  void LeituraRemota();

  // The remote scale service.
  void ConectaServico();
  void MostraConfiguracao(int32_t palavra);
  void LimpaSelecao();
  void mostraServicoIndisponivel();
  void destroiProxy();

  // The settings file: each handler makes its own object and frees it
  // before it returns.
  platform::ArquivoIni arquivoConfiguracao() const;
  void LeURL(const platform::ArquivoIni& ini);
  void LeConfiguracaoLocal(const platform::ArquivoIni& ini);
  void GravaConfiguracaoLocal(platform::ArquivoIni& ini);
  void GravaURL(platform::ArquivoIni& ini);

  void ligaEventos();
  void ajustaTamanhoDoPeso();
  void mostraPeso(const std::string& peso);
  void ajustaMoldura();
  void ajustaRotulos();
  // Runs a handler; what escapes it goes to the default failure report.
  template <class Handler>
  void trata(Handler handler) { platform::guarda(ambiente_.usuario, [&] { (this->*handler)(); }); }

  std::unique_ptr<Ui::FormPrincipal> ui;
  AmbienteTestador ambiente_;
  // The proxy of the current connection and at most one interface taken
  // from it; the interface is always released before its proxy goes, so it
  // is declared after it.
  std::unique_ptr<service::THTTPRIO> HTTPRIO1 = std::make_unique<service::THTTPRIO>();
  service::ReferenciaContada<NS_IBalanca::IBalanca> Balanca;
  QString UltimaURL;
  // How the stored URL was encoded, so that it is written back the same way.
  platform::Forma8Bits formaURL_ = platform::Forma8Bits::Utf8;
  bool mostrada_ = false;
  // The weight's type at the size drawn for the chosen model; the display
  // shrinks from it only for a text that would not fit.
  QFont fontePeso_;
};
