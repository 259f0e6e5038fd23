// A verification run as the workbench makes it: the proposed points one
// after another, each judged when the technician says the load is placed
// and a stable reading comes, as found and then as left; the run's JSON and
// the installation report at the end. Plain C++, over verificacao/ and
// relatorio/, so that the window only shows it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gravexlib/protocolos/Leitura.h"
#include "verificacao/Ensaio.h"

namespace bancada {

class EnsaioEmCurso {
 public:
  // Starts a round of `instrumento`'s proposed points: as found, or as left
  // after an adjustment (the as-found round, when made, is kept). Throws
  // platform::Falha for figures that cannot make a run.
  void comeca(const verificacao::Instrumento& instrumento, verificacao::Ocasiao ocasiao, bool comoDeixada);

  const std::vector<verificacao::Ponto>& pontos() const { return pontos_; }
  const std::vector<verificacao::Medicao>& medicoes() const { return medicoes_; }
  // The point waiting for its load; none once the round is over.
  std::optional<std::size_t> pontoAtual() const;
  bool emCurso() const { return !pontos_.empty(); }

  // The reading taken for the current point: judged and the round moves
  // on; a reading in another unit than the instrument's, or none, fails the
  // point with why.
  const verificacao::Medicao& registra(const std::optional<protocolos::Leitura>& leitura, const std::string& motivo);
  // Whether the round's points all passed so far (and, once over, the round).
  bool aprovadaAteAqui() const;

  // The whole run, with what the window adds (port, mapping line, frames).
  verificacao::Ensaio& ensaio() { return ensaio_; }
  const verificacao::Ensaio& ensaio() const { return ensaio_; }

  // Writes the run's JSON beside `pdf` (same name, .json) and the report;
  // the JSON's text. Throws platform::Falha or relatorio::RelatorioFalhou.
  std::string escreveRelatorio(const std::filesystem::path& pdf) const;

 private:
  void fecha();

  verificacao::Ensaio ensaio_;
  bool comoDeixada_ = false;
  std::vector<verificacao::Ponto> pontos_;
  std::vector<verificacao::Medicao> medicoes_;
};

// The weight of `leitura` in `unidade` (kg or g); none for a reading that is
// not a stable valid weight in a unit that converts.
std::optional<protocolos::Decimal> pesoParaEnsaio(const protocolos::Leitura& leitura, const std::string& unidade);

}  // namespace bancada
