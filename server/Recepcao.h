// Where every connection of the service comes in, HTTP's and Modbus's
// alike: one acceptor, --allow, the caps on connections at once (in all and
// per address), and what to do when descriptors run out. A connection let
// in holds its place under the caps (LugarDaConexao) until it ends; one
// refused is handed back to its server to say so (HTTP's 503) before it is
// closed.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

namespace server {

// Why a connection was closed as soon as it was accepted.
enum class MotivoDeRecusa { ForaDoAllow, Conexoes, ConexoesPorCliente, Parando };
// "not_allowed", "connections", "connections_per_client", "stopping": the
// label in /metrics.
std::string_view nomeDo(MotivoDeRecusa recusa);

struct LimitesDaRecepcao {
  size_t maxConexoes = 1024;
  size_t maxConexoesPorCliente = 64;
};

// A connection's place under the caps, given back when it is destroyed.
class LugarDaConexao {
 public:
  struct Contas;
  LugarDaConexao(std::shared_ptr<Contas> contas, boost::asio::ip::address cliente);
  ~LugarDaConexao();
  LugarDaConexao(const LugarDaConexao&) = delete;
  LugarDaConexao& operator=(const LugarDaConexao&) = delete;
  const boost::asio::ip::address& cliente() const { return cliente_; }

 private:
  std::shared_ptr<Contas> contas_;
  boost::asio::ip::address cliente_;
};

class Recepcao {
 public:
  using Admite = std::function<bool(const boost::asio::ip::address&)>;
  // A connection let in, on the event loop `proximoLaco` gave it.
  using Entrega = std::function<void(boost::asio::ip::tcp::socket, std::unique_ptr<LugarDaConexao>)>;
  // A connection refused, just before it is closed.
  using Recusada = std::function<void(boost::asio::ip::tcp::socket&, MotivoDeRecusa)>;

  // Accepts on `io`. `admite` (--allow): whether an address may connect at
  // all, empty for every one; `avisa` writes a line to the service's log.
  Recepcao(boost::asio::io_context& io, LimitesDaRecepcao limites, Admite admite,
           std::function<void(std::string_view)> avisa);
  ~Recepcao();
  Recepcao(const Recepcao&) = delete;
  Recepcao& operator=(const Recepcao&) = delete;

  // Binds and listens at `onde`; IPv6 wildcards take IPv4 as well. Throws
  // boost::system::system_error.
  boost::asio::ip::tcp::endpoint liga(const boost::asio::ip::tcp::endpoint& onde);
  // Accepts on the loop's thread until para(), each socket on the loop
  // `proximoLaco` names at that moment.
  void aceita(std::function<boost::asio::io_context&()> proximoLaco, Entrega entrega, Recusada recusada);
  // From any thread: every connection from now on is refused, and the
  // acceptor closes on its own loop.
  void para();

  // Connections holding a place now, from any thread.
  size_t conexoes() const;

 private:
  struct Nucleo;
  std::shared_ptr<Nucleo> nucleo_;
};

// Asks the system for a descriptor for each of `conexoes`, besides the
// service's own, up to its hard limit. Gives back how many connections fit:
// `conexoes`, or fewer when the limit is lower, which the log then says,
// once, at start.
size_t conexoesNoLimiteDeDescritores(size_t conexoes);

}  // namespace server
