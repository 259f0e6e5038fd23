// Detection of one place or several in turn, on a thread of its own: the
// window shows the progress and each result as they come and may cancel at
// any moment (the sweep stops at its next step).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gravexlib/Deteccao.h"

namespace bancada {

struct ResultadoDaDeteccao {
  std::string onde;              // as given
  gravexlib::Deteccao deteccao;  // what was found, tried and seen
  std::string palavras;          // found: the mapping line's words after "PORT="
  std::string erro;              // could not be opened: why
};

struct OuvintesDaDeteccao {
  // Called on the detection's thread.
  std::function<void(std::size_t indice, const gravexlib::Progresso&)> progresso;
  std::function<void(std::size_t indice, const ResultadoDaDeteccao&)> resultado;
  std::function<void(bool cancelada)> fim;
};

// Detects `onde` without a thread (what the worker runs for each place).
ResultadoDaDeteccao detectaOnde(const std::string& onde, const std::function<bool()>& interrompida,
                                const std::function<void(const gravexlib::Progresso&)>& progresso);

class DeteccaoEmFundo {
 public:
  DeteccaoEmFundo(std::vector<std::string> lugares, OuvintesDaDeteccao ouvintes);
  // Cancels and waits for the sweep's next step.
  ~DeteccaoEmFundo();
  DeteccaoEmFundo(const DeteccaoEmFundo&) = delete;
  DeteccaoEmFundo& operator=(const DeteccaoEmFundo&) = delete;

  void cancela() { cancelada_ = true; }

 private:
  std::vector<std::string> lugares_;
  OuvintesDaDeteccao ouvintes_;
  std::atomic<bool> cancelada_{false};
  std::thread fio_;
};

}  // namespace bancada
