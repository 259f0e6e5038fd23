/*
 * Keeps one round of a verification: the proposed points, the measurements taken so far, and the
 * run they are closed into. comeca sets the round up. registra judges one reading per point in
 * order and, after the last, closes the round into the as-found or as-left slot. escreveRelatorio
 * then writes the JSON beside the PDF, and the PDF.
 */
#include "bancada/EnsaioEmCurso.h"

#include <cerrno>
#include <cstring>

#include "platform/Arquivos.h"
#include "platform/Erros.h"
#include "platform/Traducao.h"
#include "relatorio/Relatorio.h"
#include "verificacao/ArquivoDoEnsaio.h"

namespace bancada {

void EnsaioEmCurso::comeca(const verificacao::Instrumento& instrumento, verificacao::Ocasiao ocasiao,
                           bool comoDeixada) {
  if (const auto problema = verificacao::problemaDoInstrumento(instrumento); !problema.empty())
    throw platform::Falha(problema);
  // An as-left round keeps the earlier run, so its as-found round survives; otherwise the run
  // starts empty.
  if (!comoDeixada) ensaio_ = {};
  ensaio_.instrumento = instrumento;
  ensaio_.ocasiao = ocasiao;
  comoDeixada_ = comoDeixada;
  pontos_ = verificacao::pontosPropostos(instrumento);
  medicoes_.clear();
}

std::optional<std::size_t> EnsaioEmCurso::pontoAtual() const {
  // The current point is the count of measurements: with 3 points and 2 measurements it is index
  // 2, and at 3 there is none.
  if (medicoes_.size() >= pontos_.size()) return std::nullopt;
  return medicoes_.size();
}

std::optional<protocolos::Decimal> pesoParaEnsaio(const protocolos::Leitura& l, const std::string& unidade) {
  if (!l.peso || (l.estado != protocolos::Estado::Ok && l.estado != protocolos::Estado::Negativo)) return std::nullopt;
  if (l.estavel == false) return std::nullopt;
  if (l.unidade.empty() || l.unidade == unidade) return l.peso;
  // Grams become kilograms by three more decimal places: 1500 with 0 places becomes 1500 with 3,
  // that is 1.500 kg.
  if (l.unidade == "g" && unidade == "kg") return protocolos::Decimal{l.peso->numero, l.peso->casas + 3};
  return std::nullopt;
}

const verificacao::Medicao& EnsaioEmCurso::registra(const std::optional<protocolos::Leitura>& leitura,
                                                    const std::string& motivo) {
  const auto atual = pontoAtual();
  if (!atual) throw platform::Falha(_("The round is over: start another or write the report."));
  const auto& ponto = pontos_[*atual];
  const auto& instrumento = ensaio_.instrumento;
  const auto peso = leitura ? pesoParaEnsaio(*leitura, instrumento.unidade) : std::nullopt;
  if (peso)
    medicoes_.push_back(verificacao::julga(ponto, *peso, instrumento, ensaio_.ocasiao));
  else
    medicoes_.push_back(verificacao::semLeitura(
        ponto, !motivo.empty() ? motivo : platform::formata(_("no stable weight in %s came"), instrumento.unidade),
        instrumento, ensaio_.ocasiao));
  // Closing after the last point fills the round's slot, which aprovadaAteAqui and
  // escreveRelatorio read.
  if (!pontoAtual()) fecha();
  return medicoes_.back();
}

bool EnsaioEmCurso::aprovadaAteAqui() const {
  for (const auto& m : medicoes_)
    if (!m.aprovada) return false;
  // Once the round is over, the closed round's own verdict counts too, not only each point's.
  if (!pontoAtual() && !pontos_.empty()) {
    const auto& rodada = comoDeixada_ ? ensaio_.comoDeixada : ensaio_.comoEncontrada;
    return rodada && rodada->aprovada;
  }
  return true;
}

void EnsaioEmCurso::fecha() {
  auto rodada = verificacao::fechaRodada(medicoes_);
  (comoDeixada_ ? ensaio_.comoDeixada : ensaio_.comoEncontrada) = std::move(rodada);
}

std::string EnsaioEmCurso::escreveRelatorio(const std::filesystem::path& pdf) const {
  if (!ensaio_.comoEncontrada && !ensaio_.comoDeixada)
    throw platform::Falha(_("No round is over yet: the report has nothing to tell."));
  const std::string json = verificacao::textoDoEnsaio(ensaio_);
  auto arquivo = pdf;
  // The JSON goes beside the PDF with the same stem: relatorio.pdf gives relatorio.json.
  arquivo.replace_extension(".json");
  if (const int falha = platform::gravaAoLado(arquivo, json, 0644))
    throw platform::Falha(platform::formata(_("cannot write %s: %s"), arquivo.string(), std::strerror(falha)));
  relatorio::escrevePdf(ensaio_, json, pdf);
  return json;
}

}  // namespace bancada
