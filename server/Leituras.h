// The owner of the scale's readings: the one thread that reads the scale,
// the SOAP calls of the same moment grouped on one reading, and the beat of
// readings for whoever watches. Routes and publishers ask it; none of them
// calls the scale.
#pragma once

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "server/Eventos.h"
#include "server/LeiturasAgrupadas.h"
#include "server/Servico.h"

namespace server {

class Leituras {
 public:
  Leituras(ServicoBalanca& servico, std::chrono::milliseconds intervaloEventos);
  // Stops, as para().
  ~Leituras();
  Leituras(const Leituras&) = delete;
  Leituras& operator=(const Leituras&) = delete;

  // One reading taken after this call, shared with the calls of the same
  // moment; `entrega` runs on the readings' thread and must only hand it on.
  void pede(LeiturasAgrupadas::Entrega entrega);
  // `trabalho` on the readings' thread, in line with the readings.
  void executa(std::function<void()> trabalho);
  // The page's watchers: see DifusorLeituras.
  uint64_t inscreve(DifusorLeituras::Ouvinte ouvinte);
  void cancela(uint64_t chave);
  // The queue of readings, for timers of their own (publishing).
  boost::asio::io_context& fila() { return fila_; }

  // No more readings: the one in progress ends, the thread with it.
  void para();

 private:
  ServicoBalanca& servico_;
  boost::asio::io_context fila_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> trabalho_;
  LeiturasAgrupadas agrupadas_;
  DifusorLeituras difusor_;
  std::thread leitor_;
};

}  // namespace server
