// Modbus TCP for a plant's PLC or SCADA: the latest reading of each scale in
// input registers, and tare and zero in holding registers when asked for.
// libmodbus answers each request (address checks, the reply's framing) once
// we have checked it whole; the framing, the deadlines and which functions
// are served are ours, and --allow and the caps are the service's listener's
// (server/Recepcao), on an event loop of its own thread, so a slow or hostile
// client holds nothing but its own connection.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "server/modbus/ContagemModbus.h"
#include "server/modbus/FonteDeLeituras.h"

namespace server::modbus {

// --modbus's value, "[ADDR:]PORT": "502" is 127.0.0.1:502 (loopback unless
// an address is given), "0.0.0.0:502", "[::]:502". Throws
// std::invalid_argument with the reason.
boost::asio::ip::tcp::endpoint enderecoModbus(std::string_view texto);

struct OpcoesModbus {
  boost::asio::ip::tcp::endpoint endereco{boost::asio::ip::address_v4::loopback(), 502};
  // Holding registers for tare and zero (--modbus-commands); without it a
  // write gets an illegal-function exception.
  bool comandos = false;
  size_t maxConexoes = 256;
  size_t maxConexoesPorCliente = 64;
  // Waiting for the first byte of a request, and from its first byte to its
  // last (however slowly the bytes come); past either the connection is
  // closed.
  std::chrono::milliseconds ocioso{15000};
  std::chrono::milliseconds pedido{2000};
  // Whether a client's address may connect (--allow); empty: every address.
  std::function<bool(const boost::asio::ip::address&)> admite;
  // Writes a line to the service's log (descriptors running out); empty:
  // nothing is said.
  std::function<void(std::string_view)> avisa;
  // With `comandos`, whether a client's address may tare and zero
  // (--modbus-allow); empty: every address let in. To any other the
  // server is one without commands.
  std::function<bool(const boost::asio::ip::address&)> comandaDe;
  // Told of each tare and zero a client asks, before the scale does it
  // (the scale's port number, the client's address); empty: nobody.
  std::function<void(Comando, int, const boost::asio::ip::address&)> audita;
};

class ServidorModbus {
 public:
  // Listens at once (throws boost::system::system_error when it cannot) and
  // serves on a thread of its own until destroyed. `fonte` outlives it.
  ServidorModbus(OpcoesModbus opcoes, FonteDeLeituras& fonte);
  ~ServidorModbus();
  ServidorModbus(const ServidorModbus&) = delete;
  ServidorModbus& operator=(const ServidorModbus&) = delete;

  // Where it listens (the port taken when 0 was asked).
  boost::asio::ip::tcp::endpoint endereco() const { return endereco_; }
  const ContagemModbus& contagem() const { return *contagem_; }
  // The same counters, for whoever outlives the server (/metrics).
  std::shared_ptr<const ContagemModbus> contagemCompartilhada() const { return contagem_; }

 private:
  struct Nucleo;
  class Conexao;
  std::shared_ptr<Nucleo> nucleo_;
  std::shared_ptr<ContagemModbus> contagem_;
  boost::asio::ip::tcp::endpoint endereco_;
  std::thread laco_;
};

}  // namespace server::modbus
