#include "server/Eventos.h"

#include <boost/asio/post.hpp>

#include <vector>

namespace server {

namespace asio = boost::asio;

DifusorLeituras::DifusorLeituras(asio::io_context& leituras, std::chrono::milliseconds intervalo,
                                 std::function<std::string()> leitura)
    : leituras_(leituras), intervalo_(intervalo), leitura_(std::move(leitura)), relogio_(leituras) {}

uint64_t DifusorLeituras::inscreve(Ouvinte ouvinte) {
  std::lock_guard trava(guarda_);
  if (parando_) return 0;
  const uint64_t chave = ++ultimaChave_;
  ouvintes_.emplace(chave, std::move(ouvinte));
  // The first watcher starts the clock with a reading at once, so a page
  // shows a weight without waiting a whole interval.
  if (!ativo_) {
    ativo_ = true;
    asio::post(leituras_, [this] {
      proxima_ = std::chrono::steady_clock::now();
      tique();
    });
  }
  return chave;
}

void DifusorLeituras::cancela(uint64_t chave) {
  std::lock_guard trava(guarda_);
  ouvintes_.erase(chave);
}

size_t DifusorLeituras::ouvintes() {
  std::lock_guard trava(guarda_);
  return ouvintes_.size();
}

void DifusorLeituras::para() {
  {
    std::lock_guard trava(guarda_);
    parando_ = true;
  }
  asio::post(leituras_, [this] { relogio_.cancel(); });
}

void DifusorLeituras::tique() {
  {
    // With nobody watching the clock stops here: no reading is taken.
    std::lock_guard trava(guarda_);
    if (ouvintes_.empty() || parando_) {
      ativo_ = false;
      return;
    }
  }
  auto evento = std::make_shared<const std::string>(leitura_());
  std::vector<Ouvinte> para;
  {
    std::lock_guard trava(guarda_);
    para.reserve(ouvintes_.size());
    for (const auto& [chave, ouvinte] : ouvintes_) para.push_back(ouvinte);
  }
  for (const auto& ouvinte : para) ouvinte(evento);

  // A fixed beat; a reading slower than the interval is followed at once by
  // the next rather than by a burst of catching up.
  const auto agora = std::chrono::steady_clock::now();
  proxima_ += intervalo_;
  if (proxima_ < agora) proxima_ = agora;
  relogio_.expires_at(proxima_);
  relogio_.async_wait([this](boost::system::error_code ec) {
    if (ec) {
      std::lock_guard trava(guarda_);
      ativo_ = false;
      return;
    }
    tique();
  });
}

}  // namespace server
