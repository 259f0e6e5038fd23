#include "server/modbus/ServidorModbus.h"
#include "platform/Texto.h"
#include "server/Recepcao.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <modbus.h>

#include <array>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <optional>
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

enum class Forma { Inteira, FuncaoAlheia, Torta };

bool entre(uint16_t quantidade, int maximo) { return quantidade >= 1 && quantidade <= maximo; }

// A PDU (function code first, `n` bytes) checked whole before anything is
// done with it: the functions served, each at the length it has, its counts
// agreeing with its byte count. libmodbus reads a request as well-formed,
// so nothing else ever reaches it. Report Server ID (0x11) is a serial-line
// function: over TCP it is not served, as a PLC expects of a device that
// does not offer it, and the library's version never goes on the wire.
// What is not whole gets illegal data value (03), as the protocol's own
// checks of a quantity and a byte count answer.
Forma formaDo(const uint8_t* pdu, size_t n) {
  switch (pdu[0]) {
    case MODBUS_FC_READ_COILS:
    case MODBUS_FC_READ_DISCRETE_INPUTS:
      return n == 5 && entre(palavra(&pdu[3]), MODBUS_MAX_READ_BITS) ? Forma::Inteira : Forma::Torta;
    case MODBUS_FC_READ_HOLDING_REGISTERS:
    case MODBUS_FC_READ_INPUT_REGISTERS:
      return n == 5 && entre(palavra(&pdu[3]), MODBUS_MAX_READ_REGISTERS) ? Forma::Inteira : Forma::Torta;
    case MODBUS_FC_WRITE_SINGLE_COIL:
    case MODBUS_FC_WRITE_SINGLE_REGISTER:
      return n == 5 ? Forma::Inteira : Forma::Torta;
    case MODBUS_FC_WRITE_MULTIPLE_COILS:
      return n >= 6 && n == 6u + pdu[5] && entre(palavra(&pdu[3]), MODBUS_MAX_WRITE_BITS) &&
                     pdu[5] == (palavra(&pdu[3]) + 7) / 8
                 ? Forma::Inteira
                 : Forma::Torta;
    case MODBUS_FC_WRITE_MULTIPLE_REGISTERS:
      return n >= 6 && n == 6u + pdu[5] && entre(palavra(&pdu[3]), MODBUS_MAX_WRITE_REGISTERS) &&
                     pdu[5] == 2 * palavra(&pdu[3])
                 ? Forma::Inteira
                 : Forma::Torta;
    default:
      // Every other function is not served: mask write and write-and-read
      // among them, which would write holding registers too (tare and zero
      // are plain writes).
      return Forma::FuncaoAlheia;
  }
}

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

struct ServidorModbus::Nucleo : std::enable_shared_from_this<ServidorModbus::Nucleo> {
  OpcoesModbus opcoes;
  FonteDeLeituras& fonte;
  std::shared_ptr<ContagemModbus> contagem;
  std::set<Conexao*> conexoes;  // to close them all at the end
  // Declared after what the connections touch: destroyed first, and its
  // queued handlers (which own the connections) with it.
  asio::io_context io{1};
  Recepcao recepcao{io, {opcoes.maxConexoes, opcoes.maxConexoesPorCliente}, opcoes.admite, opcoes.avisa};

  Nucleo(OpcoesModbus o, FonteDeLeituras& f, std::shared_ptr<ContagemModbus> c)
      : opcoes(std::move(o)), fonte(f), contagem(std::move(c)) {}
};

class ServidorModbus::Conexao : public std::enable_shared_from_this<ServidorModbus::Conexao> {
 public:
  Conexao(std::shared_ptr<Nucleo> nucleo, tcp::socket socket, std::unique_ptr<LugarDaConexao> vaga)
      : nucleo_(std::move(nucleo)), socket_(std::move(socket)), prazo_(nucleo_->io), vaga_(std::move(vaga)) {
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
    --nucleo_->contagem->abertas;
  }

  void inicia() {
    ctx_ = modbus_new_tcp("127.0.0.1", 0);
    // A client outside --modbus-allow sees a server without commands.
    const auto& o = nucleo_->opcoes;
    comandos_ = o.comandos && (!o.comandaDe || o.comandaDe(vaga_->cliente()));
    mapa_ = modbus_mapping_new_start_address(0, 0, 0, 0, 0, comandos_ ? kRegistrosDeComando : 0, 0,
                                             kRegistrosDeEntrada);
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
  void prazoEm(std::chrono::milliseconds daqui) { prazoAte(Relogio::now() + daqui); }
  void prazoAte(Relogio::time_point quando) {
    prazo_.expires_at(quando);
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
                              // A request's first byte starts its deadline;
                              // later bytes never move it.
                              if (self->cheio_ == 0) self->primeiroByte_ = Relogio::now();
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
      // What follows is the next request, begun now.
      primeiroByte_ = Relogio::now();
      if (!responde(pedido)) return;  // closed, or a command under way
    }
    if (cheio_ == 0) prazoEm(nucleo_->opcoes.ocioso);
    else prazoAte(primeiroByte_ + nucleo_->opcoes.pedido);
    le();
  }

  // Whether to go on with the next request at once.
  bool responde(const std::vector<uint8_t>& pedido) {
    const int porta = pedido[6];
    const uint8_t funcao = pedido[7];
    const auto leitura = nucleo_->fonte.ultima(porta);
    if (!leitura) return excecao(pedido, MODBUS_EXCEPTION_GATEWAY_PATH);
    switch (formaDo(&pedido[7], pedido.size() - kCabecalho)) {
      case Forma::FuncaoAlheia: return excecao(pedido, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
      case Forma::Torta: return excecao(pedido, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
      case Forma::Inteira: break;
    }
    if (funcao == MODBUS_FC_WRITE_SINGLE_REGISTER || funcao == MODBUS_FC_WRITE_MULTIPLE_REGISTERS)
      return comando(pedido, porta);
    const auto registros = registrosDe(*leitura, Relogio::now());
    std::copy(registros.begin(), registros.end(), mapa_->tab_input_registers);
    return respondeComOMapa(pedido);
  }

  bool comando(const std::vector<uint8_t>& pedido, int porta) {
    if (!comandos_) return excecao(pedido, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
    // 06: address, value; 16: address, count, bytes, values (whole already).
    const bool unico = pedido[7] == MODBUS_FC_WRITE_SINGLE_REGISTER;
    const uint16_t endereco = palavra(&pedido[8]);
    if (!unico && palavra(&pedido[10]) != 1) return excecao(pedido, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    if (endereco != kRegistroTara && endereco != kRegistroZero)
      return excecao(pedido, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    const Comando qual = endereco == kRegistroTara ? Comando::Tara : Comando::Zero;
    if (!nucleo_->fonte.temComando(porta, qual)) return excecao(pedido, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    // The scale answers within its own timeout; the connection waits for it
    // without reading on, so its answers stay in order.
    prazoEm(std::chrono::seconds(30));
    if (nucleo_->opcoes.audita) nucleo_->opcoes.audita(qual, porta, vaga_->cliente());
    std::weak_ptr<Conexao> fraca = shared_from_this();
    nucleo_->fonte.executa(porta, qual, [nucleo = nucleo_, fraca, pedido](bool feito) {
      asio::post(nucleo->io, [fraca, pedido, feito] {
        auto self = fraca.lock();
        if (!self || !self->socket_.is_open()) return;
        // Bytes that came behind the command wait from its answer on.
        self->primeiroByte_ = Relogio::now();
        ++(feito ? self->nucleo_->contagem->comandosFeitos : self->nucleo_->contagem->comandosFalhos);
        const bool segue =
            feito ? self->respondeComOMapa(pedido) : self->excecao(pedido, MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
        if (segue) self->atende();
      });
    });
    return false;
  }

  bool excecao(const std::vector<uint8_t>& pedido, unsigned codigo) {
    conta(codigo);
    return envia(modbus_reply_exception(ctx_, pedido.data(), codigo));
  }

  // libmodbus answers from the map. What reaches it is whole and within its
  // quantities, so the only exception it answers is an address beyond the
  // map: a reply of the header, the function and the code alone.
  bool respondeComOMapa(const std::vector<uint8_t>& pedido) {
    const int resultado = modbus_reply(ctx_, pedido.data(), static_cast<int>(pedido.size()), mapa_);
    if (resultado == static_cast<int>(kCabecalho + 2)) conta(MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    return envia(resultado);
  }

  void conta(unsigned codigo) {
    ++nucleo_->contagem->excecoes;
    ++nucleo_->contagem->porCodigo[codigo & 0xF];
  }

  // What libmodbus gave back from writing an answer.
  bool envia(int resultado) {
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
  std::unique_ptr<LugarDaConexao> vaga_;  // its place under the caps
  std::array<uint8_t, kMaiorPedido> buffer_{};
  size_t cheio_ = 0;
  Relogio::time_point primeiroByte_{};  // of the request in the buffer
  bool comandos_ = false;  // whether this client may tare and zero
  modbus_t* ctx_ = nullptr;
  modbus_mapping_t* mapa_ = nullptr;
};

ServidorModbus::ServidorModbus(OpcoesModbus opcoes, FonteDeLeituras& fonte)
    : contagem_(std::make_shared<ContagemModbus>()) {
  nucleo_ = std::make_shared<Nucleo>(std::move(opcoes), fonte, contagem_);
  endereco_ = nucleo_->recepcao.liga(nucleo_->opcoes.endereco);
  // The handlers hold the core through the connections they make; the
  // loop's end (all closed) lets it go.
  Nucleo* n = nucleo_.get();
  n->recepcao.aceita([n]() -> asio::io_context& { return n->io; },
                     [n](tcp::socket socket, std::unique_ptr<LugarDaConexao> vaga) {
                       std::make_shared<Conexao>(n->shared_from_this(), std::move(socket), std::move(vaga))->inicia();
                     },
                     [n](tcp::socket&, MotivoDeRecusa recusa) {
                       ++n->contagem->recusadas;
                       ++n->contagem->porRecusa[static_cast<size_t>(recusa)];
                     });
  laco_ = std::thread([n = nucleo_] { n->io.run(); });
}

// Everything closed, the loop runs out of work and ends; nothing queued is
// left holding the core. A command still at the scale holds it until the
// scale answers, and its answer is then dropped.
ServidorModbus::~ServidorModbus() {
  nucleo_->recepcao.para();
  asio::post(nucleo_->io, [n = nucleo_.get()] {
    for (auto* c : std::set<Conexao*>(n->conexoes)) c->fecha();
  });
  laco_.join();
}

}  // namespace server::modbus
