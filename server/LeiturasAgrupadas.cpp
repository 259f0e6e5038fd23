#include "server/LeiturasAgrupadas.h"

#include <boost/asio/post.hpp>

namespace server {

LeiturasAgrupadas::LeiturasAgrupadas(boost::asio::io_context& leituras, std::function<Leitura()> le)
    : leituras_(leituras), le_(std::move(le)) {}

void LeiturasAgrupadas::pede(Entrega entrega) {
  std::lock_guard trava(guarda_);
  esperando_.push_back(std::move(entrega));
  if (agendada_) return;
  agendada_ = true;
  boost::asio::post(leituras_, [this] { leParaOsQueEsperam(); });
}

void LeiturasAgrupadas::leParaOsQueEsperam() {
  std::vector<Entrega> estes;
  {
    // Whoever comes from here on waits for the next reading: this one may
    // already be under way for them.
    std::lock_guard trava(guarda_);
    estes.swap(esperando_);
    agendada_ = false;
  }
  auto leitura = std::make_shared<const Leitura>(le_());
  for (auto& entrega : estes) entrega(leitura);
}

}  // namespace server
