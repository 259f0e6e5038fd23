#include "server/Leituras.h"

#include <boost/asio/post.hpp>

#include "server/Pagina.h"

namespace server {

Leituras::Leituras(ServicoBalanca& servico, std::chrono::milliseconds intervaloEventos)
    : servico_(servico),
      trabalho_(fila_.get_executor()),
      agrupadas_(fila_, [this] { return servico_.le(); }),
      difusor_(fila_, intervaloEventos, [this] { return pagina::eventoDaLeitura(servico_); }),
      leitor_([this] { fila_.run(); }) {}

Leituras::~Leituras() { para(); }

void Leituras::pede(LeiturasAgrupadas::Entrega entrega) { agrupadas_.pede(std::move(entrega)); }

void Leituras::executa(std::function<void()> trabalho) { boost::asio::post(fila_, std::move(trabalho)); }

uint64_t Leituras::inscreve(DifusorLeituras::Ouvinte ouvinte) { return difusor_.inscreve(std::move(ouvinte)); }

void Leituras::cancela(uint64_t chave) { difusor_.cancela(chave); }

void Leituras::para() {
  if (!leitor_.joinable()) return;
  difusor_.para();
  trabalho_.reset();
  fila_.stop();
  leitor_.join();
}

}  // namespace server
