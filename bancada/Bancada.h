// GravexBancada's window, the technician's workbench: the scales this
// computer reaches, detection of how they speak, the mapping line written
// with a name and a place, and the live view with tare, zero and bytes sent
// by hand. Each handler is a few lines calling the named steps below; what
// lies under them is plain C++ (Alcance, Deteccoes, AoVivo, Envio, Sitio).
#pragma once

#include <QFont>
#include <QWidget>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "bancada/Alcance.h"
#include "bancada/AoVivo.h"
#include "bancada/Deteccoes.h"
#include "bancada/EnsaioEmCurso.h"
#include "bancada/Sitio.h"
#include "platform/qt/Mensagens.h"

namespace Ui {
class JanelaBancada;
}

namespace bancada {

// What the window needs from the world around it.
struct AmbienteBancada {
  platform::Usuario usuario;
  std::filesystem::path arquivoDoSitio;  // bancada.json
};

class JanelaBancada : public QWidget {
  Q_OBJECT

 public:
  explicit JanelaBancada(AmbienteBancada ambiente, QWidget* parent = nullptr);
  ~JanelaBancada() override;

  // ---- The named steps (the handlers call them; so do the tests). ----
  void atualizaBalancas();
  void acrescentaEndereco();
  void listaServico();
  void detectaSelecionada();
  void detectaTodas();
  void cancelaDeteccao();
  bool detectando() const { return deteccao_ != nullptr; }
  void mapeia();
  void ligaAoVivo();
  void desligaAoVivo();
  bool aoVivo() const { return sessao_ != nullptr; }
  void comanda(char comando);
  void enviaDigitado();
  void copiaQuadros();
  // The verification run: the proposed points of the instrument typed in,
  // "placed" for each (the next stable reading is judged), the report.
  void comecaVerificacao();
  void colocada();
  void escreveRelatorio(const std::filesystem::path& pdf);
  const EnsaioEmCurso& ensaioEmCurso() const { return ensaio_; }
  void exportaSitio(const std::filesystem::path& arquivo);
  void importaSitio(const std::filesystem::path& arquivo);
  const Sitio& sitio() const { return sitio_; }

 protected:
  void closeEvent(QCloseEvent* evento) override;

 private:
  void poeTextos();
  void ligaEventos();
  void poeAtalhos();
  void abreOndeParou();
  void guardaSitio();
  void preencheTabela();
  void preencheOnde();
  std::optional<std::size_t> linhaSelecionada() const;
  void comecaDeteccao(std::vector<std::string> lugares);
  void mostraProgresso(std::size_t indice, const gravexlib::Progresso& p);
  void mostraAchado(const ResultadoDaDeteccao& r);
  void acabouDeteccao(bool cancelada);
  void recebeQuadro(const QuadroVisto& q);
  void mostraLeitura(const QuadroVisto& q);
  void perdeuAoVivo(const QString& porque);
  gravexlib::AlvoDoCanal alvoDoAoVivo(const std::string& onde) const;
  void registraPonto(const std::optional<protocolos::Leitura>& leitura, const std::string& motivo);
  void mostraPontos();
  std::string portaLivre() const;
  template <class Passo>
  void trata(Passo passo) { platform::guarda(ambiente_.usuario, passo); }

  std::unique_ptr<Ui::JanelaBancada> ui;
  AmbienteBancada ambiente_;
  Sitio sitio_;
  std::vector<BalancaAlcancavel> linhas_;           // the table's rows, in order
  std::vector<BalancaAlcancavel> doServico_;        // the last listing of the service
  std::map<std::string, ResultadoDaDeteccao> achados_;  // by where: what detection found
  std::vector<std::string> lugaresEmDeteccao_;
  std::size_t quadrosEmPausa_ = 0;
  EnsaioEmCurso ensaio_;
  // "Placed" was pressed: the next stable reading is the point's.
  bool esperandoPonto_ = false;
  unsigned pedidoDePonto_ = 0;
  std::vector<verificacao::QuadroRegistrado> ultimosQuadros_;
  // Reports queued by a detection or a live session the window has since
  // let go of carry an older number and are dropped.
  unsigned geracao_ = 0;
  QFont fontePeso_;
  // Last, so that their threads stop before anything they report to goes.
  std::unique_ptr<DeteccaoEmFundo> deteccao_;
  std::unique_ptr<SessaoAoVivo> sessao_;
};

}  // namespace bancada
