#include "server/Recepcao.h"

#include <sys/resource.h>

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>

#include "platform/Traducao.h"

namespace server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The places taken, by address; given back from any loop.
struct LugarDaConexao::Contas {
  LimitesDaRecepcao limites;
  mutable std::mutex guarda;
  size_t conexoes = 0;
  std::map<asio::ip::address, size_t> porCliente;
};

std::string_view nomeDo(MotivoDeRecusa recusa) {
  switch (recusa) {
    case MotivoDeRecusa::ForaDoAllow: return "not_allowed";
    case MotivoDeRecusa::Conexoes: return "connections";
    case MotivoDeRecusa::ConexoesPorCliente: return "connections_per_client";
    case MotivoDeRecusa::Parando: return "stopping";
  }
  return "stopping";
}

LugarDaConexao::LugarDaConexao(std::shared_ptr<Contas> contas, asio::ip::address cliente)
    : contas_(std::move(contas)), cliente_(cliente) {}

LugarDaConexao::~LugarDaConexao() {
  std::lock_guard trava(contas_->guarda);
  --contas_->conexoes;
  if (auto it = contas_->porCliente.find(cliente_); it != contas_->porCliente.end() && --it->second == 0)
    contas_->porCliente.erase(it);
}

struct Recepcao::Nucleo {
  Nucleo(asio::io_context& io, LimitesDaRecepcao limites, Admite a, std::function<void(std::string_view)> v)
      : contas(std::make_shared<LugarDaConexao::Contas>()), admite(std::move(a)), avisa(std::move(v)), aceitador(io),
        pausa(io) {
    contas->limites = limites;
  }

  std::shared_ptr<LugarDaConexao::Contas> contas;
  Admite admite;
  std::function<void(std::string_view)> avisa;
  std::function<asio::io_context&()> proximoLaco;
  Entrega entrega;
  Recusada recusada;
  std::atomic<bool> parando{false};
  bool semDescritores = false;  // said once in the log, until accepting works again
  tcp::acceptor aceitador;
  asio::steady_timer pausa;  // before accepting again when out of descriptors

  void aceita(const std::shared_ptr<Nucleo>& eu);
  void recebe(tcp::socket socket);
};

void Recepcao::Nucleo::aceita(const std::shared_ptr<Nucleo>& eu) {
  aceitador.async_accept(proximoLaco(), [this, eu](boost::system::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !aceitador.is_open()) return;
    if (ec) {
      // Out of descriptors (or a like trouble): said once, and tried again
      // shortly rather than spin on an error that has not gone away.
      if (!semDescritores && (ec == asio::error::no_descriptors || ec.value() == ENFILE)) {
        semDescritores = true;
        if (avisa)
          avisa(_("gravex-service: out of file descriptors: new connections wait until some close "
                  "(raise the limit, ulimit -n, or lower --max-connections)\n"));
      }
      pausa.expires_after(std::chrono::milliseconds(50));
      pausa.async_wait([this, eu](boost::system::error_code e) {
        if (!e) aceita(eu);
      });
      return;
    }
    semDescritores = false;
    recebe(std::move(socket));
    aceita(eu);
  });
}

void Recepcao::Nucleo::recebe(tcp::socket socket) {
  boost::system::error_code ec;
  const auto remoto = socket.remote_endpoint(ec);
  if (ec) return;  // gone already
  const auto cliente = remoto.address();
  std::optional<MotivoDeRecusa> recusa;
  // Outside --allow: closed at once, before it costs anything.
  if (admite && !admite(cliente)) recusa = MotivoDeRecusa::ForaDoAllow;
  if (!recusa) {
    std::lock_guard trava(contas->guarda);
    const auto it = contas->porCliente.find(cliente);
    if (parando) recusa = MotivoDeRecusa::Parando;
    else if (contas->conexoes >= contas->limites.maxConexoes) recusa = MotivoDeRecusa::Conexoes;
    else if (it != contas->porCliente.end() && it->second >= contas->limites.maxConexoesPorCliente)
      recusa = MotivoDeRecusa::ConexoesPorCliente;
    else {
      ++contas->conexoes;
      ++contas->porCliente[cliente];
    }
  }
  if (recusa) {
    if (recusada) recusada(socket, *recusa);
    socket.close(ec);
    return;
  }
  entrega(std::move(socket), std::make_unique<LugarDaConexao>(contas, cliente));
}

Recepcao::Recepcao(asio::io_context& io, LimitesDaRecepcao limites, Admite admite,
                   std::function<void(std::string_view)> avisa)
    : nucleo_(std::make_shared<Nucleo>(io, limites, std::move(admite), std::move(avisa))) {}

Recepcao::~Recepcao() = default;

tcp::endpoint Recepcao::liga(const tcp::endpoint& onde) {
  tcp::acceptor a(nucleo_->aceitador.get_executor());
  a.open(onde.protocol());
  // SO_REUSEADDR alone: a quick restart works, while a port someone else
  // listens on is still refused (no SO_REUSEPORT).
  a.set_option(asio::socket_base::reuse_address(true));
  if (onde.address().is_v6()) a.set_option(asio::ip::v6_only(false));
  a.bind(onde);
  a.listen(asio::socket_base::max_listen_connections);
  nucleo_->aceitador = std::move(a);
  return nucleo_->aceitador.local_endpoint();
}

void Recepcao::aceita(std::function<asio::io_context&()> proximoLaco, Entrega entrega, Recusada recusada) {
  nucleo_->proximoLaco = std::move(proximoLaco);
  nucleo_->entrega = std::move(entrega);
  nucleo_->recusada = std::move(recusada);
  nucleo_->aceita(nucleo_);
}

void Recepcao::para() {
  nucleo_->parando = true;
  asio::post(nucleo_->aceitador.get_executor(), [n = nucleo_] {
    boost::system::error_code ec;
    n->aceitador.close(ec);
    n->pausa.cancel();
  });
}

size_t Recepcao::conexoes() const {
  std::lock_guard trava(nucleo_->contas->guarda);
  return nucleo_->contas->conexoes;
}

// Descriptors the service keeps besides its connections: the listening
// sockets, the event loops, the log, the state file, the scale and its
// library, the broker, and one to accept and refuse a connection over the
// caps.
constexpr rlim_t kDescritoresDoServico = 32;

// Every connection is a descriptor: allow as many as the caps let in, up to
// the hard limit; past what the limit allows, the cap comes down (and the
// log says so), so a client over it is refused at once rather than left
// waiting for a descriptor that never comes.
size_t conexoesNoLimiteDeDescritores(size_t conexoes) {
  rlimit limite{};
  if (getrlimit(RLIMIT_NOFILE, &limite) != 0) return conexoes;
  const rlim_t desejado = std::min<rlim_t>(limite.rlim_max, conexoes + kDescritoresDoServico);
  if (limite.rlim_cur < desejado) {
    rlimit maior = limite;
    maior.rlim_cur = desejado;
    if (setrlimit(RLIMIT_NOFILE, &maior) == 0) limite = maior;
  }
  if (limite.rlim_cur == RLIM_INFINITY || conexoes + kDescritoresDoServico <= limite.rlim_cur) return conexoes;
  const size_t cabem =
      limite.rlim_cur > kDescritoresDoServico + 1 ? static_cast<size_t>(limite.rlim_cur - kDescritoresDoServico) : 1;
  std::cerr << _("gravex-service: at most ") << cabem << _(" connections at once: the descriptor limit is ")
            << limite.rlim_cur << _(" (ulimit -n)\n");
  return cabem;
}

}  // namespace server
