#include "server/modbus/ServidorModbus.h"
#include "platform/Texto.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include <modbus.h>

#include <array>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <map>
#include <set>
#include <vector>

namespace server::modbus {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Relogio = std::chrono::steady_clock;

namespace {

// MBAP header: transaction (2), protocol 0 (2), length of what follows (2),
// unit (1). A request's PDU is at most 253 bytes.
constexpr size_t kCabecalho = 7;
constexpr size_t kMaiorPedido = kCabecalho + 253;

uint16_t palavra(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

tcp::endpoint enderecoModbus(std::string_view texto) {
  const auto doisPontos = texto.rfind(':');
  std::string_view host = doisPontos == std::string_view::npos ? "" : texto.substr(0, doisPontos);
  const auto porta = doisPontos == std::string_view::npos ? texto : texto.substr(doisPontos + 1);
  const auto numero = platform::inteiro(porta, 0, 65535);
  if (!numero)
    throw std::invalid_argument("not a port: '" + std::string(porta) + "'");
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  else if (host.find(':') != std::string_view::npos) throw std::invalid_argument("an IPv6 address goes in brackets: [::1]:502");
  boost::system::error_code e;
  const auto endereco = host.empty() ? asio::ip::address(asio::ip::address_v4::loopback())
                                     : asio::ip::make_address(std::string(host), e);
  if (e) throw std::invalid_argument("not an address: '" + std::string(host) + "'");
  return {endereco, static_cast<unsigned short>(*numero)};
}

struct ServidorModbus::Nucleo {
  OpcoesModbus opcoes;
  FonteDeLeituras& fonte;
  std::shared_ptr<ContagemModbus> contagem;
  std::map<asio::ip::address, size_t> porCliente;
  std::set<Conexao*> conexoes;  // to close them all at the end
  // Declared after what the connections touch: destroyed first, and its
  // queued handlers (which own the connections) with it.
  asio::io_context io{1};
  tcp::acceptor aceitador{io};
  asio::steady_timer pausa{io};

  Nucleo(OpcoesModbus o, FonteDeLeituras& f, std::shared_ptr<ContagemModbus> c)
      : opcoes(std::move(o)), fonte(f), contagem(std::move(c)) {}
  void aceita(const std::shared_ptr<Nucleo>& eu);
};

class ServidorModbus::Conexao : public std::enable_shared_from_this<ServidorModbus::Conexao> {
 public:
  Conexao(std::shared_ptr<Nucleo> nucleo, tcp::socket socket, asio::ip::address cliente)
      : nucleo_(std::move(nucleo)), socket_(std::move(socket)), prazo_(nucleo_->io), cliente_(cliente) {
    ++nucleo_->porCliente[cliente_];
    ++nucleo_->contagem->abertas;
    nucleo_->conexoes.insert(this);
  }
  ~Conexao() {
    if (mapa_) modbus_mapping_free(mapa_);
    if (ctx_) {
      modbus_set_socket(ctx_, -1);  // the socket is Asio's to close
      modbus_free(ctx_);
    }
    nucleo_->conexoes.erase(this);
    if (--nucleo_->porCliente[cliente_] == 0) nucleo_->porCliente.erase(cliente_);
    --nucleo_->contagem->abertas;
  }

  void inicia() {
    ctx_ = modbus_new_tcp("127.0.0.1", 0);
    const uint16_t comandos = nucleo_->opcoes.comandos ? kRegistrosDeComando : 0;
    mapa_ = modbus_mapping_new_start_address(0, 0, 0, 0, 0, comandos, 0, kRegistrosDeEntrada);
    boost::system::error_code e;
    // libmodbus writes the answer itself: on a socket that never blocks, so a
    // client that does not read its answers is closed, not waited for.
    socket_.non_blocking(true, e);
    // Each answer is one small segment, sent at once.
    if (!e) socket_.set_option(tcp::no_delay(true), e);
    if (!ctx_ || !mapa_ || e) return;
    modbus_set_socket(ctx_, socket_.native_handle());
    prazoEm(nucleo_->opcoes.ocioso);
    le();
  }

  void fecha() {
    boost::system::error_code e;
    prazo_.cancel();
    socket_.shutdown(tcp::socket::shutdown_both, e);
    socket_.close(e);
  }

 private:
  void prazoEm(std::chrono::milliseconds daqui) {
    prazo_.expires_after(daqui);
    prazo_.async_wait([self = shared_from_this()](boost::system::error_code e) {
      if (e || self->prazo_.expiry() > Relogio::now() || !self->socket_.is_open()) return;
      ++self->nucleo_->contagem->expiradas;
      self->fecha();
    });
  }

  void le() {
    socket_.async_read_some(asio::buffer(buffer_.data() + cheio_, buffer_.size() - cheio_),
                            [self = shared_from_this()](boost::system::error_code e, size_t n) {
                              if (e) return self->fecha();
                              // A request's first byte starts its deadline.
                              if (self->cheio_ == 0) self->prazoEm(self->nucleo_->opcoes.pedido);
                              self->cheio_ += n;
                              self->atende();
                            });
  }

  // Answers every whole request in the buffer, then reads on; a command
  // waits for the scale and resumes from its answer.
  void atende() {
    while (cheio_ >= kCabecalho) {
      const uint16_t protocolo = palavra(&buffer_[2]), comprimento = palavra(&buffer_[4]);
      // Not Modbus, or a length no request has: nothing to resynchronise on.
      if (protocolo != 0 || comprimento < 2 || kCabecalho - 1 + comprimento > kMaiorPedido) return fecha();
      const size_t total = kCabecalho - 1 + comprimento;
      if (cheio_ < total) break;
      std::vector<uint8_t> pedido(buffer_.begin(), buffer_.begin() + total);
      std::memmove(buffer_.data(), buffer_.data() + total, cheio_ - total);
      cheio_ -= total;
      if (!responde(pedido)) return;  // closed, or a command under way
    }
    prazoEm(cheio_ == 0 ? nucleo_->opcoes.ocioso : nucleo_->opcoes.pedido);
    le();
  }

  // Whether to go on with the next request at once.
  bool responde(const std::vector<uint8_t>& pedido) {
    const int porta = pedido[6];
    const uint8_t funcao = pedido[7];
    const auto leitura = nucleo_->fonte.ultima(porta);
    if (!leitura) return excecao(pedido, MODBUS_EXCEPTION_GATEWAY_PATH);
    switch (funcao) {
      case MODBUS_FC_WRITE_SINGLE_REGISTER:
      case MODBUS_FC_WRITE_MULTIPLE_REGISTERS:
        return comando(pedido, porta);
      // These write holding registers too; tare and zero are plain writes.
      case MODBUS_FC_MASK_WRITE_REGISTER:
      case MODBUS_FC_WRITE_AND_READ_REGISTERS:
        return excecao(pedido, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
      default: {
        const auto registros = registrosDe(*leitura, Relogio::now());
        std::copy(registros.begin(), registros.end(), mapa_->tab_input_registers);
        // Function codes libmodbus does not serve, and addresses beyond the
        // map, get their exceptions from it.
        return envia(modbus_reply(ctx_, pedido.data(), static_cast<int>(pedido.size()), mapa_), pedido);
      }
    }
  }

  bool comando(const std::vector<uint8_t>& pedido, int porta) {
    if (!nucleo_->opcoes.comandos) return excecao(pedido, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
    // 06: address, value; 16: address, count, bytes, values.
    const bool unico = pedido[7] == MODBUS_FC_WRITE_SINGLE_REGISTER;
    if (pedido.size() < (unico ? 12u : 15u)) return excecao(pedido, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    const uint16_t endereco = palavra(&pedido[8]);
    if (!unico && palavra(&pedido[10]) != 1) return excecao(pedido, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    if (endereco != kRegistroTara && endereco != kRegistroZero)
      return excecao(pedido, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    const Comando qual = endereco == kRegistroTara ? Comando::Tara : Comando::Zero;
    if (!nucleo_->fonte.temComando(porta, qual)) return excecao(pedido, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    // The scale answers within its own timeout; the connection waits for it
    // without reading on, so its answers stay in order.
    prazoEm(std::chrono::seconds(30));
    std::weak_ptr<Conexao> fraca = shared_from_this();
    nucleo_->fonte.executa(porta, qual, [nucleo = nucleo_, fraca, pedido](bool feito) {
      asio::post(nucleo->io, [fraca, pedido, feito] {
        auto self = fraca.lock();
        if (!self || !self->socket_.is_open()) return;
        const bool segue = feito ? self->envia(modbus_reply(self->ctx_, pedido.data(), static_cast<int>(pedido.size()),
                                                            self->mapa_), pedido)
                                 : self->excecao(pedido, MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
        if (segue) self->atende();
      });
    });
    return false;
  }

  bool excecao(const std::vector<uint8_t>& pedido, unsigned codigo) {
    ++nucleo_->contagem->excecoes;
    return envia(modbus_reply_exception(ctx_, pedido.data(), codigo), pedido);
  }

  bool envia(int resultado, const std::vector<uint8_t>&) {
    ++nucleo_->contagem->pedidos;
    if (resultado < 0) {
      fecha();
      return false;
    }
    return true;
  }

  std::shared_ptr<Nucleo> nucleo_;
  tcp::socket socket_;
  asio::steady_timer prazo_;
  asio::ip::address cliente_;
  std::array<uint8_t, kMaiorPedido> buffer_{};
  size_t cheio_ = 0;
  modbus_t* ctx_ = nullptr;
  modbus_mapping_t* mapa_ = nullptr;
};

void ServidorModbus::Nucleo::aceita(const std::shared_ptr<Nucleo>& eu) {
  aceitador.async_accept([this, eu](boost::system::error_code e, tcp::socket socket) {
    if (!aceitador.is_open()) return;
    if (e) {
      // Out of descriptors, most likely: try again shortly rather than spin.
      pausa.expires_after(std::chrono::milliseconds(100));
      pausa.async_wait([this, eu](boost::system::error_code) { aceita(eu); });
      return;
    }
    boost::system::error_code semEndereco;
    const auto cliente = socket.remote_endpoint(semEndereco).address();
    const auto doCliente = porCliente.find(cliente);
    if (semEndereco || (opcoes.admite && !opcoes.admite(cliente)) || contagem->abertas >= opcoes.maxConexoes ||
        (doCliente != porCliente.end() && doCliente->second >= opcoes.maxConexoesPorCliente)) {
      ++contagem->recusadas;
      socket.close(semEndereco);
    } else {
      std::make_shared<Conexao>(eu, std::move(socket), cliente)->inicia();
    }
    aceita(eu);
  });
}

ServidorModbus::ServidorModbus(OpcoesModbus opcoes, FonteDeLeituras& fonte)
    : contagem_(std::make_shared<ContagemModbus>()) {
  nucleo_ = std::make_shared<Nucleo>(std::move(opcoes), fonte, contagem_);
  auto& a = nucleo_->aceitador;
  const auto& onde = nucleo_->opcoes.endereco;
  a.open(onde.protocol());
  a.set_option(tcp::acceptor::reuse_address(true));
  if (onde.address().is_v6()) a.set_option(asio::ip::v6_only(false));
  a.bind(onde);
  a.listen(asio::socket_base::max_listen_connections);
  endereco_ = a.local_endpoint();
  nucleo_->aceita(nucleo_);
  laco_ = std::thread([n = nucleo_] { n->io.run(); });
}

// Everything closed, the loop runs out of work and ends; nothing queued is
// left holding the core. A command still at the scale holds it until the
// scale answers, and its answer is then dropped.
ServidorModbus::~ServidorModbus() {
  asio::post(nucleo_->io, [n = nucleo_.get()] {
    boost::system::error_code e;
    n->aceitador.close(e);
    n->pausa.cancel();
    for (auto* c : std::set<Conexao*>(n->conexoes)) c->fecha();
  });
  laco_.join();
}

}  // namespace server::modbus
