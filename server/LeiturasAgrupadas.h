// Gravex calls that come at the same moment share one reading of the scale.
//
// A call that comes while the scale is being read waits for the next
// reading, which begins after it came: every answer is still a reading taken
// after its request, the scale is still read one reading at a time, and N
// clients waiting together cost one reading rather than N in a row (with a
// serial scale at 9600 baud, a tenth of a second's wait instead of N tenths).
// A client that calls again after its answer always gets a new reading.
#pragma once

#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "server/Servico.h"

namespace server {

class LeiturasAgrupadas {
 public:
  // Takes the reading; called on the readings' thread, so it must only hand
  // the reading on (post it to the caller's own loop).
  using Entrega = std::function<void(std::shared_ptr<const Leitura>)>;

  // `le` reads the scale once; it runs on `leituras`, the thread that
  // serialises every reading.
  LeiturasAgrupadas(boost::asio::io_context& leituras, std::function<Leitura()> le);

  // From any thread.
  void pede(Entrega entrega);

 private:
  void leParaOsQueEsperam();

  boost::asio::io_context& leituras_;
  std::function<Leitura()> le_;
  std::mutex guarda_;
  std::vector<Entrega> esperando_;
  bool agendada_ = false;  // a reading is posted and has not yet taken its waiters
};

}  // namespace server
