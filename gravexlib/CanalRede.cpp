/*
 * Connects to a scale over TCP and carries its bytes, raw or wrapped in telnet with RFC 2217.
 * conecta resolves the address and tries each result with a nonblocking socket until one connects
 * before the shared deadline. Every wait goes through aguardaSocket, which polls against a
 * steady-clock deadline. Outgoing bytes queue in pendente_, and escoa pushes whatever the socket
 * takes without waiting; envia and aguardaBytes wait for writability so the queue drains. In RFC
 * 2217 mode, incoming bytes pass through leitor_, and trata queues negotiation answers and records
 * the line settings the server reports.
 */
#include "gravexlib/CanalRede.h"

#include "gravexlib/Backend.h"
#include "platform/Texto.h"
#include "platform/Traducao.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace gravexlib {

namespace {

// Waits for `eventos` on `fd` until `prazo`, through signals.
Espera aguardaSocket(int fd, short eventos, Prazo prazo, short& recebidos) {
  // The remaining time is recomputed on each turn, so an EINTR or an empty wake never stretches
  // the deadline. For example, 1.5 s left gives ns = 1500000000 and a timespec of {1, 500000000}.
  for (;;) {
    const auto falta = prazo - std::chrono::steady_clock::now();
    if (falta <= std::chrono::nanoseconds::zero()) return Espera::Prazo;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(falta).count();
    const timespec limite{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    pollfd p{fd, eventos, 0};
    const int n = ppoll(&p, 1, &limite, nullptr);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Espera::Perdido;
    }
    // ppoll timed out (n == 0); the next turn finds the deadline passed and returns Prazo.
    if (n == 0) continue;  // the deadline is checked at the top
    recebidos = p.revents;
    // Data that came before the close is still read; the read then says so.
    if (p.revents & eventos) return Espera::Pronto;
    // Error bits without a requested event mean the connection is lost; with neither, the wait
    // goes on.
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return Espera::Perdido;
  }
}

std::string motivoDaConexao(int erro, const std::string& onde) {
  switch (erro) {
    case ECONNREFUSED:
      return platform::formata(_("connection refused by %s (is the device server on, and is this its port? is the port busy with another client?)"), onde);
    case EHOSTUNREACH:
    case ENETUNREACH:
      return platform::formata(_("no route to %s (check the address and the network cable)"), onde);
    default:
      return platform::formata(_("cannot connect to %s: %s"), onde, std::strerror(erro));
  }
}

}  // namespace

std::unique_ptr<CanalRede> CanalRede::conecta(const EnderecoRede& endereco, Prazo prazo) {
  const std::string onde = endereco.texto();
  addrinfo dica{};
  dica.ai_family = AF_UNSPEC;
  dica.ai_socktype = SOCK_STREAM;
  // The service is the decimal port from std::to_string, so no service-name lookup is needed.
  dica.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
  addrinfo* lista = nullptr;
  const std::string servico = std::to_string(endereco.porta);
  if (const int r = getaddrinfo(endereco.host.c_str(), servico.c_str(), &dica, &lista); r != 0)
    throw FalhaAbertura(platform::formata(_("unknown host in %s: %s"), onde, gai_strerror(r)));
  // This frees the list on every exit, thrown ones included.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> enderecos(lista, freeaddrinfo);

  // This holds the last address's failure, which is what the final message reports.
  int ultimoErro = ETIMEDOUT;
  for (const addrinfo* a = lista; a; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      ultimoErro = errno;
      continue;
    }
    // The channel owns fd from here, so each continue or throw closes it through the destructor.
    std::unique_ptr<CanalRede> canal(new CanalRede(endereco, fd));
    // Frames are small and a reading waits on each: no coalescing delay.
    const int um = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &um, sizeof um);
    // A nonblocking connect normally returns EINPROGRESS; the socket turns writable when the
    // attempt ends, and SO_ERROR then gives its result.
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        ultimoErro = errno;
        continue;
      }
      short recebidos = 0;
      // Only Prazo throws at once, because the deadline is shared and later addresses would have
      // no time left; Perdido falls through to the SO_ERROR check.
      if (aguardaSocket(fd, POLLOUT, prazo, recebidos) == Espera::Prazo)
        throw FalhaAbertura(platform::formata(_("no connection to %s in time (is the address right and the device server on?)"), onde));
      int erro = 0;
      socklen_t tamanho = sizeof erro;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &erro, &tamanho) != 0) erro = errno;
      if (erro != 0) {
        ultimoErro = erro;
        continue;
      }
    }
    if (endereco.rfc2217) {
      // Our telnet options are queued and pushed without waiting; a false from escoa means the
      // peer already closed.
      canal->pendente_ = canal->negociador_.abertura();
      if (!canal->escoa()) throw FalhaAbertura(platform::formata(_("the connection to %s closed at once"), onde));
    }
    return canal;
  }
  if (ultimoErro == ETIMEDOUT)
    throw FalhaAbertura(platform::formata(_("no connection to %s in time (is the address right and the device server on?)"), onde));
  throw FalhaAbertura(motivoDaConexao(ultimoErro, onde));
}

CanalRede::CanalRede(EnderecoRede endereco, int fd) : endereco_(std::move(endereco)), fd_(fd) {}

CanalRede::~CanalRede() { close(fd_); }

Espera CanalRede::aguardaBytes(Prazo prazo) {
  for (;;) {
    short recebidos = 0;
    // POLLOUT is added only while something is queued, so queued telnet answers drain during a
    // read wait; the method returns only once data can be read.
    const short eventos = static_cast<short>(POLLIN | (pendente_.empty() ? 0 : POLLOUT));
    const Espera e = aguardaSocket(fd_, eventos, prazo, recebidos);
    if (e != Espera::Pronto) return e;
    if ((recebidos & POLLOUT) && !escoa()) return Espera::Perdido;
    if (recebidos & POLLIN) return Espera::Pronto;
  }
}

bool CanalRede::recolhe(std::string& destino) {
  char bytes[4096];
  std::vector<telnet::Comando> comandos;
  inundado_ = false;
  // The method reads in 4 KiB chunks until the socket would block, counting bytes as they come off
  // the wire (before unescaping). At 65536 bytes taken it stops and peeks one byte to flag a
  // flood.
  for (std::size_t tomados = 0;;) {
    if (tomados >= kRecolhaMaxima) {
      // Bytes still waiting at the bound: the server outruns the reader.
      char um;
      inundado_ = recv(fd_, &um, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
      // Each recolhe ends by flushing the queue, so answers trata queued go out without a separate
      // call.
      return escoa();
    }
    const ssize_t n = recv(fd_, bytes, std::min(sizeof bytes, kRecolhaMaxima - tomados), 0);
    if (n > 0) {
      tomados += static_cast<std::size_t>(n);
      // Acknowledged at once: a device server that sends each byte as it
      // comes from the line holds the next one (Nagle) until the last is
      // acknowledged, and a delayed acknowledgement would hold a frame up
      // to 40 ms. Linux leaves quick mode on its own, so it is asked again
      // after every read.
      const int um = 1;
      setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &um, sizeof um);
      if (!endereco_.rfc2217) {
        destino.append(bytes, static_cast<std::size_t>(n));
        continue;
      }
      // Telnet commands are split from the data; only data reaches destino, and each command is
      // handled right after its chunk.
      leitor_.recebe(std::string_view(bytes, static_cast<std::size_t>(n)), destino, comandos);
      for (const auto& c : comandos) trata(c);
      comandos.clear();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A drained socket ends the read; the flush's result reports whether the connection still
    // holds.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return escoa();
    return false;  // 0: the server closed; ECONNRESET and the like: gone
  }
}

void CanalRede::trata(const telnet::Comando& comando) {
  if (comando.verbo != telnet::kSB) {
    const std::string resposta = negociador_.responde(comando);
    // An answer that would push the queue past kRespostasPendentes is dropped whole, never cut.
    if (pendente_.size() + resposta.size() <= kRespostasPendentes) pendente_ += resposta;
    return;
  }
  // The server's word on what it set.
  if (comando.opcao != telnet::kPortaCom || comando.dados.size() < 2) return;
  // The first subnegotiation byte minus kRespostaDoServidor gives the setting code that the cases
  // below compare against.
  const int qual = static_cast<uint8_t>(comando.dados[0]) - telnet::kRespostaDoServidor;
  const auto valor = static_cast<uint8_t>(comando.dados[1]);
  switch (qual) {
    case telnet::kAjustaBaud:
      if (comando.dados.size() != 5) return;
      doServidor_.baud = 0;
      // The baud arrives as four big-endian bytes: 00 00 25 80 builds 0x2580 = 9600.
      for (int i = 1; i <= 4; ++i)
        doServidor_.baud = static_cast<int>((static_cast<uint32_t>(doServidor_.baud) << 8) |
                                            static_cast<uint8_t>(comando.dados[i]));
      break;
    case telnet::kAjustaBitsDeDados: doServidor_.bitsDeDados = valor; break;
    case telnet::kAjustaParidade: doServidor_.paridade = valor == 2 ? 'O' : valor == 3 ? 'E' : 'N'; break;
    case telnet::kAjustaParada: doServidor_.bitsDeParada = valor == 2 ? 2 : 1; break;
    default: return;
  }
  // One bit is set for each setting code the server answered.
  respondidos_ |= 1u << qual;
}

std::optional<LinhaSerial> CanalRede::linhaDoServidor() const {
  // 0x1E is bits 1 to 4 set; any other pattern gives no line.
  if (respondidos_ != 0x1E) return std::nullopt;
  return doServidor_;
}

Espera CanalRede::envia(std::string_view bytes, Prazo prazo) {
  // Under RFC 2217 the data goes out telnet-escaped; raw TCP sends it as it is.
  const std::string saida = endereco_.rfc2217 ? telnet::escapa(bytes) : std::string(bytes);
  // A server that takes nothing: what waits for it stays bounded.
  while (!pendente_.empty() && pendente_.size() + saida.size() > kPendenteMaximo) {
    if (!escoa()) return Espera::Perdido;
    if (pendente_.empty() || pendente_.size() + saida.size() <= kPendenteMaximo) break;
    short recebidos = 0;
    if (const Espera e = aguardaSocket(fd_, POLLOUT, prazo, recebidos); e != Espera::Pronto) return e;
  }
  pendente_ += saida;
  // Waits until the socket has taken everything queued, or the deadline or a loss ends the wait.
  for (;;) {
    if (!escoa()) return Espera::Perdido;
    if (pendente_.empty()) return Espera::Pronto;
    short recebidos = 0;
    if (const Espera e = aguardaSocket(fd_, POLLOUT, prazo, recebidos); e != Espera::Pronto) return e;
  }
}

bool CanalRede::escoa() {
  while (!pendente_.empty()) {
    const ssize_t n = send(fd_, pendente_.data(), pendente_.size(), MSG_NOSIGNAL);
    if (n > 0) {
      pendente_.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN means the socket is full, not gone: the rest stays queued and the call counts as
    // alive.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
  return true;
}

void CanalRede::descarta() {
  std::string velhos;
  // Reading into a string that is then thrown away keeps the same byte bound and telnet handling
  // as a real read.
  recolhe(velhos);
}

void CanalRede::ajustaLinha(const LinhaSerial& linha) {
  if (!endereco_.rfc2217) return;
  if (negociador_.portaComRecusada())
    throw FalhaAbertura(platform::formata(_("%s refuses to set the line (RFC 2217 is off there: in ser2net, accepter: telnet(rfc2217),tcp,PORT)"), descricao()));
  // Settings are queued and pushed once without waiting; a closed connection is not reported here
  // and shows on the next read.
  pendente_ += telnet::comandosDaLinha(linha);
  escoa();
}

}  // namespace gravexlib
