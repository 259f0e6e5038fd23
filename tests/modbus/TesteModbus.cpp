// The Modbus server on 127.0.0.1 with a fake readings owner: foreign clients
// (mbpoll, pymodbus) read every register and get the exceptions a PLC must
// see; raw sockets show the deadlines and caps.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <tuple>

#include "server/modbus/ServidorModbus.h"
#include "tests/support/Processo.h"

namespace {

using namespace server::modbus;
using namespace std::chrono_literals;
using Relogio = std::chrono::steady_clock;

// The readings owner as the server sees it: fixed readings, and commands
// answered from a thread of its own, as a scale's would be.
class FonteFalsa : public FonteDeLeituras {
 public:
  // Readings by port, which the tests also use as the Modbus unit number: unit 1 is read from
  // `leituras[1]`. A port with no entry makes `ultima` return nothing.
  std::map<int, LeituraModbus> leituras;
  // The (port, command) pairs `temComando` reports as available. In FonteDaPlanta only COM1 has
  // tare and zero, so a tare written to unit 3 is refused.
  std::set<std::pair<int, Comando>> comandos;
  // Read once per `executa` call and captured as `ok`, so changing it affects only commands
  // started afterwards.
  bool escalaRecusa = false;

  // Joins every thread `executa` started, so no answer thread outlives the fake.
  ~FonteFalsa() override {
    for (auto& t : threads_) t.join();
  }
  // Returns a copy of the stored reading, or nullopt for a port that has none.
  std::optional<LeituraModbus> ultima(int porta) const override {
    const auto l = leituras.find(porta);
    return l == leituras.end() ? std::nullopt : std::optional(l->second);
  }
  bool temComando(int porta, Comando c) const override { return comandos.count({porta, c}) > 0; }
  // Records the call under the mutex, then answers from a new thread after 20 ms. The server
  // therefore gets the result later, on a thread that is not its own.
  void executa(int porta, Comando c, std::function<void(bool)> feito) override {
    std::lock_guard trava(guarda_);
    executados_.push_back({porta, c});
    threads_.emplace_back([feito, ok = !escalaRecusa] {
      std::this_thread::sleep_for(20ms);
      feito(ok);
    });
  }
  // Returns a copy taken under the lock, because `executa` appends from the server's side while a
  // test may be reading.
  std::vector<std::pair<int, Comando>> executados() {
    std::lock_guard trava(guarda_);
    return executados_;
  }

 private:
  // Guards both `executados_` and `threads_`, since `executa` appends to both.
  std::mutex guarda_;
  std::vector<std::pair<int, Comando>> executados_;
  std::vector<std::thread> threads_;
};

// COM1 a stable 123.456 kg near the wrap of its counter, with tare and zero;
// COM3 overloaded, negative, read long ago; COM4 unplugged.
struct FonteDaPlanta : FonteFalsa {
  // Times are set relative to construction. COM1 is 2.5 s old, which shows as age register 25.
  // COM3's 7000 s is past what one register holds, so its age saturates. There is no entry for
  // port 2.
  FonteDaPlanta() {
    const auto agora = Relogio::now();
    // 123456 splits into a high word of 1 and a low word of 57920 (1 × 65536 + 57920). The counter
    // sits at 65535, its last value before wrapping.
    leituras[1] = {123456, 3, kEstavel, 65535, agora - 2500ms};
    leituras[3] = {-250, 1, kSobrecarga, 7, agora - 7000s};
    leituras[4] = {0, 0, kDesconectada | kSemResposta, 0, agora - 100ms};
    comandos = {{1, Comando::Tara}, {1, Comando::Zero}};
  }
};

// Binds to loopback port 0, so the system picks a free port. `porta()` then reads the chosen port
// back from the bound endpoint.
struct Servidor {
  explicit Servidor(FonteDeLeituras& fonte, OpcoesModbus o = {}) : servidor(ajusta(std::move(o)), fonte) {}
  // Overrides whatever address the caller's options carried. Every other option passes through
  // unchanged.
  static OpcoesModbus ajusta(OpcoesModbus o) {
    o.endereco = {boost::asio::ip::address_v4::loopback(), 0};
    return o;
  }
  std::string porta() const { return std::to_string(servidor.endereco().port()); }
  ServidorModbus servidor;
};

// Reads all of the program's standard output, then waits for it to exit. A nonzero exit code is a
// non-fatal failure that prints the program's stderr. The output is returned either way.
std::string saidaDe(const std::string& programa, const std::vector<std::string>& argumentos) {
  tests::Processo p(programa, argumentos);
  auto saida = p.restoDaSaida();
  EXPECT_EQ(p.espera(), 0) << programa << ": " << p.erros();
  return saida;
}

// Prepends the client script and the port to the steps, and expects one JSON line per step. A line
// that is not JSON makes `parse` throw and fails the test.
std::vector<nlohmann::json> pymodbus(const std::string& porta, std::vector<std::string> passos) {
  passos.insert(passos.begin(), {GRAVEX_CLIENTE_PYMODBUS, porta});
  std::vector<nlohmann::json> linhas;
  std::istringstream saida(saidaDe("/usr/bin/python3", passos));
  for (std::string l; std::getline(saida, l);) linhas.push_back(nlohmann::json::parse(l));
  return linhas;
}

// A client on a bare socket: what a hostile or broken one sends.
class ClienteCru {
 public:
  // A failed connect is recorded as a non-fatal failure. The object then holds a socket that was
  // never connected.
  explicit ClienteCru(const std::string& porta) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(std::stoi(porta)));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~ClienteCru() { close(fd_); }
  // An ASSERT inside a void helper returns only from the helper. The calling test goes on after
  // the failure is recorded.
  void envia(const std::vector<uint8_t>& bytes) { ASSERT_TRUE(tentaEnviar(bytes)); }
  // False when the server has closed already.
  bool tentaEnviar(const std::vector<uint8_t>& bytes) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that would
    // kill the test. A partial send also counts as failure.
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // The bytes that came within `prazo`; nothing when none did, an empty
  // vector when the server closed.
  std::optional<std::vector<uint8_t>> recebe(std::chrono::milliseconds prazo, size_t quantos) {
    std::vector<uint8_t> v;
    const auto limite = Relogio::now() + prazo;
    // Loops until `quantos` bytes have arrived. Each poll waits only for the time left before the
    // single deadline set on entry.
    while (v.size() < quantos) {
      pollfd p{fd_, POLLIN, 0};
      const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Relogio::now()).count();
      // On timeout the result depends on what arrived: nullopt if nothing did, or the partial
      // bytes if some did. Silence is thus told apart from a close.
      if (resta <= 0 || poll(&p, 1, static_cast<int>(resta)) <= 0) return v.empty() ? std::nullopt : std::optional(v);
      uint8_t b[512];
      // Asks for no more than the bytes still missing, so bytes of a following answer stay in the
      // socket for the next call.
      const auto n = recv(fd_, b, std::min(sizeof b, quantos - v.size()), 0);
      // recv returning 0 means the server closed. Returning `v`, possibly empty, is how the tests
      // detect a close.
      if (n <= 0) return v;
      v.insert(v.end(), b, b + n);
    }
    return v;
  }

 private:
  int fd_ = -1;
};

// Function 04 of the six registers of `unidade`, transaction `id`.
std::vector<uint8_t> leitura(uint8_t unidade, uint8_t id = 1) { return {0, id, 0, 0, 0, 6, unidade, 4, 0, 0, 0, 6}; }
// The 7-byte MBAP header plus the function code and the byte count make 9. Each register then adds
// 2 bytes.
constexpr size_t kRespostaDeLeitura = 9 + 2 * kRegistrosDeEntrada;

TEST(ModbusRegistros, UmaLeituraEmSeisRegistros) {
  const auto agora = Relogio::now();
  struct Caso {
    const char* nome;
    LeituraModbus leitura;
    std::array<uint16_t, 6> registros;
  };
  // -2 becomes 0xFFFF 0xFFFE in two's complement and also sets kNegativo. INT32_MIN gives 0x8000
  // 0. Age is counted in tenths of a second, capped at 65535, and floored at 0 for a time ahead of
  // `agora`.
  const Caso casos[] = {
      {"positive, high word used", {123456, 3, kEstavel, 65535, agora - 2500ms}, {1, 57920, 3, kEstavel, 65535, 25}},
      {"negative value sets its bit", {-2, 1, 0, 0, agora}, {0xFFFF, 0xFFFE, 1, kNegativo, 0, 0}},
      {"the extremes of 32 bits", {INT32_MIN, 0, kSobrecarga, 1, agora}, {0x8000, 0, 0, kSobrecarga | kNegativo, 1, 0}},
      {"age saturates", {0, 0, kDesconectada, 2, agora - 7000s}, {0, 0, 0, kDesconectada, 2, 65535}},
      {"a reading from the future is age 0", {5, 0, 0, 3, agora + 1s}, {0, 5, 0, 0, 3, 0}},
  };
  // The same `agora` is passed to registrosDe that built the cases, so the age registers come out
  // exact.
  for (const auto& c : casos) EXPECT_EQ(registrosDe(c.leitura, agora), c.registros) << c.nome;
}

TEST(ModbusRegistros, EnderecoDeEscuta) {
  const std::pair<const char*, const char*> casos[] = {
      {"502", "127.0.0.1:502"}, {"0", "127.0.0.1:0"}, {"0.0.0.0:1502", "0.0.0.0:1502"},
      {"[::]:502", "[::]:502"}, {"[::1]:65535", "[::1]:65535"}, {"192.168.0.10:502", "192.168.0.10:502"}};
  // A bare port means 127.0.0.1. IPv6 addresses must be bracketed, and the printed form must
  // reproduce the input.
  for (const auto& [texto, endereco] : casos) {
    std::ostringstream s;
    s << enderecoModbus(texto);
    EXPECT_EQ(s.str(), endereco) << texto;
  }
  // Each input is rejected with invalid_argument: empty text, ports out of 0–65535, trailing junk,
  // an unbracketed IPv6, a host name, a short IPv4, or a missing port.
  for (const char* ruim : {"", "65536", "-1", "502x", "::1:502", "host:502", "1.2.3:502", ":", "127.0.0.1:"})
    EXPECT_THROW(enderecoModbus(ruim), std::invalid_argument) << ruim;
}

TEST(ModbusClientes, MbpollLeTodosOsRegistrosDeCadaUnidade) {
  FonteDaPlanta fonte;
  Servidor s(fonte);
  const std::regex linha(R"(\[(\d+)\]:\s+(-?\w+))");
  for (int unidade : {1, 3, 4}) {
    // mbpoll arguments: `-a` selects the unit and `-0` numbers references from 0. `-r 0 -c 6`
    // reads six registers from 0, and `-t 3:hex` makes them input registers printed in hex. `-1`
    // polls once.
    const auto saida = saidaDe(GRAVEX_MBPOLL, {"-m", "tcp", "-a", std::to_string(unidade), "-0", "-r", "0", "-c", "6",
                                               "-t", "3:hex", "-1", "-p", s.porta(), "127.0.0.1"});
    // The expectation is computed after mbpoll returns, so the age register can drift. That is why
    // register 5 gets a tolerance and not an exact comparison.
    const auto esperado = registrosDe(fonte.leituras[unidade], Relogio::now());
    std::map<int, long> lidos;
    for (std::sregex_iterator i(saida.begin(), saida.end(), linha), fim; i != fim; ++i)
      lidos[std::stoi((*i)[1])] = std::stol((*i)[2], nullptr, 16);
    ASSERT_EQ(lidos.size(), 6u) << saida;
    for (int r = 0; r < 5; ++r) EXPECT_EQ(lidos[r], esperado[r]) << "unit " << unidade << " register " << r;
    // A tolerance of 20 in tenths of a second allows 2 s between the server's answer and this
    // computation.
    EXPECT_NEAR(lidos[5], esperado[5], 20) << "unit " << unidade << ": the age";
  }
  // The weight as a PLC's 32-bit integer, high word first.
  for (auto [unidade, peso] : {std::pair{1, "123456"}, std::pair{3, "-250"}}) {
    // `-t 3:int` with `-B` reads one 32-bit value from two registers, high word first. This shows
    // how a PLC would rebuild -250 from the sign-extended words.
    const auto saida = saidaDe(GRAVEX_MBPOLL, {"-m", "tcp", "-a", std::to_string(unidade), "-0", "-r", "0", "-c", "1",
                                               "-t", "3:int", "-B", "-1", "-p", s.porta(), "127.0.0.1"});
    EXPECT_NE(saida.find(std::string("[0]: \t") + peso), std::string::npos) << saida;
  }
}

TEST(ModbusClientes, PymodbusLeEOuveAsExcecoesSemComandos) {
  FonteDaPlanta fonte;
  Servidor s(fonte);
  // Steps have the form kind:unit:address:count. The exceptions expected are: unit 9 has no
  // reading (10), a read of 7 registers or one starting at 6 runs past the map (2), holding
  // registers are absent (2), and writes are refused because commands are off (1).
  const auto r = pymodbus(s.porta(), {"ler:1:0:6", "ler:3:2:2", "ler:9:0:6", "ler:1:0:7", "ler:1:6:1",
                                      "holding:1:0:2", "escreve:1:0:1", "escreve:3:1:1"});
  ASSERT_EQ(r.size(), 8u);
  const auto um = registrosDe(fonte.leituras[1], Relogio::now());
  // The age register is copied from the answer itself, because it keeps growing between the
  // server's reply and this computation.
  EXPECT_EQ(r[0]["registers"].get<std::vector<int>>(), std::vector<int>({um[0], um[1], um[2], um[3], um[4], r[0]["registers"][5]}));
  // Reads registers 2 and 3 of unit 3: its 1 and its flags. The flags include kNegativo because
  // the weight is -250.
  EXPECT_EQ(r[1]["registers"], nlohmann::json::array({1, kSobrecarga | kNegativo}));
  const std::pair<const char*, int> excecoes[] = {
      {"a unit the service does not serve", 10}, {"past the map", 2}, {"starting past it", 2},
      {"holding registers without --modbus-commands", 2}, {"tare without it", 1}, {"zero without it", 1}};
  // `value` yields 0 when the line has no "exception" key, so a successful answer fails this
  // check.
  for (size_t i = 0; i < std::size(excecoes); ++i) EXPECT_EQ(r[i + 2].value("exception", 0), excecoes[i].second) << excecoes[i].first << ": " << r[i + 2];
  EXPECT_TRUE(fonte.executados().empty());
  // Counted by code, libmodbus's answers past the map among them.
  const auto& contagem = s.servidor.contagem();
  // Three code-2, two code-1 and one code-10 answers make the 6 exceptions among the 8 requests.
  EXPECT_EQ(contagem.porCodigo[2], 3u);
  EXPECT_EQ(contagem.porCodigo[1], 2u);
  EXPECT_EQ(contagem.porCodigo[10], 1u);
  EXPECT_EQ(contagem.excecoes, 6u);
  EXPECT_EQ(contagem.pedidos, 8u);
}

TEST(ModbusClientes, ComandosSoOndeOProtocoloTem) {
  FonteDaPlanta fonte;
  OpcoesModbus o;
  o.comandos = true;
  // Each command asked, with the client's address, for the audit trail.
  std::mutex guarda;
  std::vector<std::tuple<Comando, int, std::string>> auditados;
  // Called from the server's threads, hence the mutex around the shared vector.
  o.audita = [&](Comando qual, int porta, const boost::asio::ip::address& cliente) {
    std::lock_guard trava(guarda);
    auditados.emplace_back(qual, porta, cliente.to_string());
  };
  {
    Servidor s(fonte, o);
    // Register 0 is tare and register 1 is zero, as `executados` below shows. Unit 3 lacks tare
    // and register 2 maps to nothing, so both get exception 2.
    const auto r = pymodbus(s.porta(), {"escreve:1:0:1", "escreve:1:1:1", "escreve:3:0:1", "escreve:1:2:1"});
    ASSERT_EQ(r.size(), 4u);
    // The answer echoes the address and the count: 0 and 1.
    EXPECT_EQ(r[0]["written"], nlohmann::json::array({0, 1})) << r[0];
    EXPECT_EQ(r[1]["written"], nlohmann::json::array({1, 1})) << r[1];
    EXPECT_EQ(r[2].value("exception", 0), 2) << "a protocol without tare: " << r[2];
    EXPECT_EQ(r[3].value("exception", 0), 2) << "no such command register: " << r[3];
    EXPECT_EQ(fonte.executados(), (std::vector<std::pair<int, Comando>>{{1, Comando::Tara}, {1, Comando::Zero}}));
  }
  // Only what reached the scale, never a refused one.
  EXPECT_EQ(auditados, (std::vector<std::tuple<Comando, int, std::string>>{{Comando::Tara, 1, "127.0.0.1"},
                                                                           {Comando::Zero, 1, "127.0.0.1"}}));
  // Set before the second server starts. The fake then reports failure after 20 ms, and the server
  // must turn that into exception 4.
  fonte.escalaRecusa = true;
  Servidor s(fonte, o);
  // `at(0)` throws rather than reading past an empty result.
  const auto r = pymodbus(s.porta(), {"escreve:1:0:1"});
  EXPECT_EQ(r.at(0).value("exception", 0), 4) << "a scale that refused: " << r.at(0);
}

TEST(ModbusLimites, UmClienteOciosoOuLentoNaoAtrasaOutro) {
  FonteDaPlanta fonte;
  OpcoesModbus o;
  o.ocioso = 2500ms;
  o.pedido = 1500ms;
  Servidor s(fonte, o);
  ClienteCru ocioso(s.porta()), pela_metade(s.porta()), bom(s.porta());
  // Five of the seven header bytes, so the request is never complete. Only the request deadline
  // can end this connection.
  pela_metade.envia({0, 1, 0, 0, 0});
  // Two requests in one write: two answers, in order.
  auto dois = leitura(1, 1);
  const auto outra = leitura(3, 2);
  dois.insert(dois.end(), outra.begin(), outra.end());
  const auto antes = Relogio::now();
  bom.envia(dois);
  const auto respostas = bom.recebe(2s, 2 * kRespostaDeLeitura);
  ASSERT_TRUE(respostas && respostas->size() == 2 * kRespostaDeLeitura);
  // The good client is answered in under 1 s, while the idle and half-sent connections sit at 2.5
  // s and 1.5 s deadlines.
  EXPECT_LT(Relogio::now() - antes, 1s) << "an answer waited on the other connections' deadlines";
  // Byte 1 is the low byte of the transaction id. It shows the two answers come back in the order
  // sent: 1, then 2.
  EXPECT_EQ((*respostas)[1], 1);
  EXPECT_EQ((*respostas)[kRespostaDeLeitura + 1], 2);
  // Past their deadlines both are closed; the half request first.
  EXPECT_EQ(pela_metade.recebe(5s, 1), std::vector<uint8_t>{});
  EXPECT_EQ(ocioso.recebe(5s, 1), std::vector<uint8_t>{});
  EXPECT_GE(s.servidor.contagem().expiradas, 2u);
}

TEST(ModbusLimites, UmByteDeCadaVezNaoAdiaOPrazoDoPedido) {
  FonteDaPlanta fonte;
  OpcoesModbus o;
  o.ocioso = 10s;
  o.pedido = 800ms;
  Servidor s(fonte, o);
  ClienteCru lento(s.porta());
  const auto pedido = leitura(1);
  const auto inicio = Relogio::now();
  std::optional<Relogio::duration> fechou;
  // Never the last byte: a byte every 200 ms, each well within the deadline.
  for (size_t i = 0; i + 1 < pedido.size() && !fechou; ++i) {
    // The 200 ms `recebe` both paces the bytes and detects the close. Silence gives nullopt and
    // the loop continues, while a close gives an empty vector.
    if (!lento.tentaEnviar({pedido[i]}) || lento.recebe(200ms, 1) == std::vector<uint8_t>{})
      fechou = Relogio::now() - inicio;
  }
  ASSERT_TRUE(fechou) << "a request sent a byte at a time held its connection past its deadline";
  // An 800 ms deadline plus 600 ms for pacing and scheduling puts the limit at 1.4 s from the
  // first byte.
  EXPECT_LT(*fechou, o.pedido + 600ms);
  EXPECT_EQ(s.servidor.contagem().expiradas, 1u);
}

// Requests of unit 1 whose PDU is not whole, each answered with its exception
// and nothing carried out; then a whole one is.
TEST(ModbusLimites, PduIncompletoOuIncoerenteNuncaChegaAoComando) {
  FonteDaPlanta fonte;
  OpcoesModbus o;
  o.comandos = true;
  Servidor s(fonte, o);
  const auto quadro = [](std::vector<uint8_t> pdu) {
    // Transaction 7, protocol 0, unit 1. The length field counts the unit byte plus the PDU, so a
    // PDU of {4} gives length 2.
    std::vector<uint8_t> q{0, 7, 0, 0, 0, static_cast<uint8_t>(pdu.size() + 1), 1};
    q.insert(q.end(), pdu.begin(), pdu.end());
    return q;
  };
  struct Caso {
    const char* nome;
    std::vector<uint8_t> pdu;
    uint8_t excecao;
  };
  // Malformed requests of supported functions get 3. Functions not served get 1: these are the
  // last four cases, which is why code 3 is expected `size - 4` times.
  const Caso casos[] = {
      {"read input registers, the function alone", {4}, 3},
      {"read input registers, address without count", {4, 0, 0}, 3},
      {"read holding registers, one byte short", {3, 0, 0, 0}, 3},
      {"read input registers, a byte too many", {4, 0, 0, 0, 6, 0}, 3},
      {"read input registers, none", {4, 0, 0, 0, 0}, 3},
      {"read coils, past 2000", {1, 0, 0, 0x07, 0xD1}, 3},
      {"write single register, no value", {6, 0, 0}, 3},
      {"write multiple registers, no count", {0x10, 0, 0}, 3},
      {"tare: one register, 4 bytes said and sent", {0x10, 0, 0, 0, 1, 4, 0, 1, 0, 1}, 3},
      {"tare: one register, 2 bytes said, 1 sent", {0x10, 0, 0, 0, 1, 2, 0}, 3},
      {"tare: one register, 2 bytes said, 3 sent", {0x10, 0, 0, 0, 1, 2, 0, 1, 0}, 3},
      {"tare: no register, no bytes", {0x10, 0, 0, 0, 0, 0}, 3},
      {"write multiple coils, no byte count", {0x0F, 0, 0, 0, 8}, 3},
      {"report server id: serial line only", {0x11}, 1},
      {"read exception status: serial line only", {0x07}, 1},
      {"read device identification", {0x2B, 0x0E, 1, 0}, 1},
      {"mask write", {0x16, 0, 0}, 1},
  };
  ClienteCru c(s.porta());
  for (const auto& caso : casos) {
    c.envia(quadro(caso.pdu));
    // An exception answer is 9 bytes: the 7-byte header, the function with its top bit set, and
    // the code.
    const auto r = c.recebe(2s, 9);
    ASSERT_TRUE(r && r->size() == 9) << caso.nome;
    EXPECT_EQ((*r)[7], caso.pdu[0] | 0x80) << caso.nome;
    EXPECT_EQ((*r)[8], caso.excecao) << caso.nome;
  }
  EXPECT_TRUE(fonte.executados().empty());
  EXPECT_EQ(s.servidor.contagem().porCodigo[3], std::size(casos) - 4);
  EXPECT_EQ(s.servidor.contagem().porCodigo[1], 4u);
  EXPECT_EQ(s.servidor.contagem().excecoes, std::size(casos));
  // Whole, the same tare goes through once, answered with its echo.
  c.envia(quadro({0x10, 0, 0, 0, 1, 2, 0, 1}));
  const auto r = c.recebe(2s, 12);
  ASSERT_TRUE(r && r->size() == 12);
  // A write-multiple answer echoes the function, the start address 0 and the count 1 after the
  // header.
  EXPECT_EQ(std::vector<uint8_t>(r->begin() + 7, r->end()), (std::vector<uint8_t>{0x10, 0, 0, 0, 1}));
  EXPECT_EQ(fonte.executados(), (std::vector<std::pair<int, Comando>>{{1, Comando::Tara}}));
  EXPECT_EQ(s.servidor.contagem().comandosFeitos, 1u);
}

TEST(ModbusClientes, ComandosSoDosEnderecosPermitidos) {
  FonteDaPlanta fonte;
  OpcoesModbus o;
  o.comandos = true;
  // Refuses commands to every loopback client, which includes the test's own 127.0.0.1.
  o.comandaDe = [](const boost::asio::ip::address& e) { return !e.is_loopback(); };
  Servidor s(fonte, o);
  const auto r = pymodbus(s.porta(), {"escreve:1:0:1", "holding:1:0:2", "ler:1:0:6"});
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].value("exception", 0), 1) << "tare from outside --modbus-allow: " << r[0];
  // Holding registers are offered only to clients allowed to command, so a read of them answers 2
  // instead of 1.
  EXPECT_EQ(r[1].value("exception", 0), 2) << "no command registers for it: " << r[1];
  EXPECT_TRUE(r[2].contains("registers")) << "it still reads: " << r[2];
  EXPECT_TRUE(fonte.executados().empty());
}

TEST(ModbusLimites, CapsEAllowFechamNaHoraEQuadroInvalidoFecha) {
  FonteDaPlanta fonte;
  OpcoesModbus o;
  o.maxConexoesPorCliente = 2;
  Servidor s(fonte, o);
  ClienteCru a(s.porta()), b(s.porta()), terceira(s.porta());
  EXPECT_EQ(terceira.recebe(2s, 1), std::vector<uint8_t>{}) << "a third connection from one address";
  a.envia(leitura(1));
  EXPECT_EQ(a.recebe(2s, kRespostaDeLeitura)->size(), kRespostaDeLeitura);
  EXPECT_GE(s.servidor.contagem().recusadas, 1u);

  Servidor livre(fonte);
  // Not Modbus (protocol 1), a length of nothing, a length no request has.
  for (const std::vector<uint8_t>& ruim : {std::vector<uint8_t>{0, 1, 0, 1, 0, 6, 1, 4, 0, 0, 0, 6},
                                           std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 1},
                                           std::vector<uint8_t>{0, 1, 0, 0, 1, 0, 1}}) {
    ClienteCru c(livre.porta());
    c.envia(ruim);
    EXPECT_EQ(c.recebe(2s, 1), std::vector<uint8_t>{});
  }

  OpcoesModbus soOutros;
  // Refuses every loopback address, so the test's connection is closed before its request is read.
  soOutros.admite = [](const boost::asio::ip::address& e) { return !e.is_loopback(); };
  Servidor fechado(fonte, soOutros);
  ClienteCru c(fechado.porta());
  c.envia(leitura(1));
  EXPECT_EQ(c.recebe(2s, 1), std::vector<uint8_t>{}) << "--allow left loopback out";
}

}  // namespace
