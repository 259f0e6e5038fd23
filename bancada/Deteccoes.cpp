/*
 * Runs detection on one place, and on a worker thread on a list of places in turn. detectaOnde
 * turns any exception from opening or detecting into the result's erro instead of throwing. The
 * thread calls the listeners for progress, each result and the end, and stops between places once
 * cancelled.
 */
#include "bancada/Deteccoes.h"

#include "gravexlib/DeteccaoNoAlvo.h"

namespace bancada {

ResultadoDaDeteccao detectaOnde(const std::string& onde, const std::function<bool()>& interrompida,
                                const std::function<void(const gravexlib::Progresso&)>& progresso) {
  ResultadoDaDeteccao r{onde, {}, {}, {}};
  try {
    const auto alvo = gravexlib::alvoDoCanal(onde);
    r.deteccao = gravexlib::detectaNoAlvo(alvo, interrompida, progresso);
    if (r.deteccao.linha)
      for (const auto& p : gravexlib::palavrasDoAchado(alvo, r.deteccao)) r.palavras += (r.palavras.empty() ? "" : " ") + p;
  } catch (const std::exception& falha) {
    r.erro = falha.what();
  }
  return r;
}

// fio_ is the last member, so the places, listeners and flag exist before the thread starts
// reading them.
DeteccaoEmFundo::DeteccaoEmFundo(std::vector<std::string> lugares, OuvintesDaDeteccao ouvintes)
    : lugares_(std::move(lugares)), ouvintes_(std::move(ouvintes)), fio_([this] {
        for (std::size_t i = 0; i < lugares_.size() && !cancelada_; ++i) {
          auto r = detectaOnde(lugares_[i], [this] { return cancelada_.load(); },
                               [this, i](const gravexlib::Progresso& p) { ouvintes_.progresso(i, p); });
          ouvintes_.resultado(i, r);
        }
        ouvintes_.fim(cancelada_);
      }) {}

DeteccaoEmFundo::~DeteccaoEmFundo() {
  cancelada_ = true;
  fio_.join();
}

}  // namespace bancada
