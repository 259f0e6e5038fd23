#include "server/Servidor.h"


#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>
#include <unordered_map>
#include <deque>
#include <utility>
#include <unordered_set>
#include <any>

#include "platform/Arquivos.h"
#include "platform/Erros.h"
#include "platform/Traducao.h"
#include "server/CanalTls.h"
#include "server/Enderecos.h"
#include "server/LeitorPedido.h"
#include "server/Recepcao.h"
#include "server/LogDeAcesso.h"
#include "platform/Texto.h"
#include "platform/Visivel.h"

namespace server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Relogio = std::chrono::steady_clock;

namespace {

// Every request writes a line: what the client sent goes in by the rule for
// a terminal or a log (platform/Visivel.h), with the quote that closes the
// request's field and the escape's backslash escaped too.
void escapaPara(std::string& linha, std::string_view texto) {
  platform::acrescentaVisivel(linha, texto, platform::FimDeLinha::Escapa, "\"\\");
}

// The time of a log line, in UTC to the second: worked out once a second
// per thread rather than once a line.
std::string_view segundoUtcDoLog(std::time_t segundos) {
  thread_local std::time_t ultimo = -1;
  thread_local char texto[32];
  thread_local size_t tamanho = 0;
  if (segundos != ultimo) {
    std::tm utc{};
    gmtime_r(&segundos, &utc);
    tamanho = std::strftime(texto, sizeof texto, "%Y-%m-%dT%H:%M:%SZ", &utc);
    ultimo = segundos;
  }
  return {texto, tamanho};
}

void acrescentaNumero(std::string& linha, uint64_t n) {
  char texto[24];
  const auto fim = std::to_chars(texto, texto + sizeof texto, n).ptr;
  linha.append(texto, fim);
}

// The answer to a connection over the caps, sent without waiting: whatever
// the socket does not take at once is dropped with it.
constexpr std::string_view kRecusada =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 24\r\nConnection: close\r\nRetry-After: 1\r\n\r\n503 Service Unavailable\n";

}  // namespace

std::string linhaDeAcesso(std::string_view cliente, std::string_view metodo, std::string_view caminho,
                          std::string_view versao, int status, size_t bytes, std::string_view operacao,
                          std::chrono::system_clock::time_point quando,
                          std::optional<std::chrono::microseconds> duracao, std::string_view usuario) {
  std::string linha;
  linha.reserve(96 + caminho.size() + usuario.size());
  linha += segundoUtcDoLog(std::chrono::system_clock::to_time_t(quando));
  linha += ' ';
  escapaPara(linha, cliente);
  linha += " \"";
  escapaPara(linha, metodo);
  linha += ' ';
  escapaPara(linha, caminho);
  linha += ' ';
  escapaPara(linha, versao);
  linha += "\" ";
  acrescentaNumero(linha, static_cast<uint64_t>(status));
  linha += ' ';
  acrescentaNumero(linha, bytes);
  linha += ' ';
  linha += operacao.empty() ? std::string_view("-") : operacao;
  if (duracao) {
    // Milliseconds to three places, exactly, from whole microseconds.
    const auto us = static_cast<uint64_t>(std::max<int64_t>(duracao->count(), 0));
    linha += ' ';
    acrescentaNumero(linha, us / 1000);
    const auto resto = us % 1000;
    const char casas[4] = {'.', char('0' + resto / 100), char('0' + resto / 10 % 10), char('0' + resto % 10)};
    linha.append(casas, sizeof casas);
    linha += "ms";
  }
  if (!usuario.empty()) {
    linha += " user=";
    escapaPara(linha, usuario);
  }
  linha += '\n';
  return linha;
}

class Sessao;

// A connection's byte stream, plain TCP or TLS over it, behind the one
// interface the HTTP code reads and writes through. The TLS context stays
// alive with the connection, so a reload never pulls it from under one.
// The socket does not block: answers are first written at once, and TLS
// steps wait only through the socket's own operations.
class Fluxo {
 public:
  using executor_type = tcp::socket::executor_type;

  Fluxo(tcp::socket socket, std::shared_ptr<asio::ssl::context> contexto)
      : socket_(std::move(socket)), contexto_(std::move(contexto)) {
    beast::error_code ec;
    socket_.non_blocking(true, ec);
    if (contexto_) tls_.emplace(contexto_->native_handle(), socket_);
  }

  executor_type get_executor() { return socket_.get_executor(); }
  tcp::socket& socket() { return socket_; }
  bool tls() const { return tls_.has_value(); }

  template <class Buffers, class Handler>
  void async_read_some(const Buffers& buffers, Handler&& handler) {
    if (!tls_) return socket_.async_read_some(buffers, std::forward<Handler>(handler));
    const asio::mutable_buffer b = primeiro<asio::mutable_buffer>(buffers);
    passoTls([this, b] { return tls_->le(b.data(), b.size()); }, std::forward<Handler>(handler), true);
  }
  template <class Buffers, class Handler>
  void async_write_some(const Buffers& buffers, Handler&& handler) {
    if (!tls_) return socket_.async_write_some(buffers, std::forward<Handler>(handler));
    const asio::const_buffer b = primeiro<asio::const_buffer>(buffers);
    passoTls([this, b] { return tls_->escreve(b.data(), b.size()); }, std::forward<Handler>(handler), true);
  }
  template <class Handler>
  void async_handshake(Handler&& handler) {
    passoTls([this] { return tls_->aperta(); }, semBytes(std::forward<Handler>(handler)), true);
  }
  template <class Handler>
  void async_shutdown(Handler&& handler) {
    passoTls([this] { return tls_->encerra(); }, semBytes(std::forward<Handler>(handler)), true);
  }

  // Writes what the socket takes now, without waiting: 0 when it takes
  // nothing yet.
  size_t escreveJa(asio::const_buffer b, beast::error_code& ec) {
    if (tls_) {
      const CanalTls::Passo passo = tls_->escreve(b.data(), b.size());
      ec = passo.erro;
      return passo.bytes;
    }
    const size_t n = socket_.write_some(b, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) ec = {};
    return n;
  }

 private:
  template <class Buffer, class Buffers>
  static Buffer primeiro(const Buffers& buffers) {
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it)
      if (Buffer b(*it); b.size() > 0) return b;
    return {};
  }
  template <class Handler>
  static auto semBytes(Handler&& handler) {
    return [h = std::forward<Handler>(handler)](beast::error_code ec, size_t) mutable { h(ec); };
  }

  // One TLS step, tried again each time the socket brings bytes in or can
  // take them, until it is done. A step done at once is completed through
  // the loop, as an asynchronous operation must never call its handler
  // from inside its own start.
  template <class Tentativa, class Handler>
  void passoTls(Tentativa tenta, Handler&& handler, bool noInicio) {
    const CanalTls::Passo passo = tenta();
    switch (passo.espera) {
      case CanalTls::Espera::Nada:
        if (!noInicio) return handler(passo.erro, passo.bytes);
        return asio::post(socket_.get_executor(), [h = std::forward<Handler>(handler), passo]() mutable {
          h(passo.erro, passo.bytes);
        });
      case CanalTls::Espera::Leitura:
        return socket_.async_read_some(tls_->entrada(), [this, tenta = std::move(tenta), h = std::forward<Handler>(
                                                                                             handler)](
                                                            beast::error_code ec, size_t n) mutable {
          if (ec) return h(ec, size_t{0});
          tls_->entrou(n);
          passoTls(std::move(tenta), std::move(h), false);
        });
      case CanalTls::Espera::Escrita:
        return socket_.async_wait(tcp::socket::wait_write, [this, tenta = std::move(tenta),
                                                            h = std::forward<Handler>(handler)](
                                                               beast::error_code ec) mutable {
          if (ec) return h(ec, size_t{0});
          passoTls(std::move(tenta), std::move(h), false);
        });
    }
  }

  tcp::socket socket_;
  std::shared_ptr<asio::ssl::context> contexto_;
  std::optional<CanalTls> tls_;
};

// One event loop on a thread of its own, with the sessions it runs. Their
// deadlines are kept as plain times and a clock sweeps them a few times a
// second: no timer is set or cancelled per request.
struct Laco {
  std::unordered_set<Sessao*> sessoes;  // before io: handlers it still holds may end sessions
  asio::io_context io{1};
  asio::steady_timer varredura{io};
  // The access-log lines of the handlers that run together, handed over as
  // one after them: once a round rather than once a request, which under
  // load was a tenth of what a request cost.
  std::string log;
  LogDeAcesso* saida = nullptr;
};

// A round's lines go to the log's queue together (LogDeAcesso: never
// waits), at most this many bytes at a time.
constexpr size_t kLogMaximo = 4096;

void entregaLog(Laco& laco) {
  laco.saida->anota(laco.log);
  laco.log.clear();
}

// On the loop's own thread. The hand-over is posted behind the handlers
// already ready, so it follows this round; it is work, so a stopping loop
// still hands it over before it ends.
void anota(Laco& laco, std::string_view linha) {
  if (laco.log.size() + linha.size() > kLogMaximo) entregaLog(laco);
  if (laco.log.empty()) asio::post(laco.io, [&laco] { entregaLog(laco); });
  laco.log += linha;
}

constexpr auto kVarredura = std::chrono::milliseconds(100);
// A small fixed number of loops: two cores' worth, whatever the connections.
constexpr size_t kLacos = 2;

// Everything the connections share, set before serving but the TLS
// context, swapped under `guarda`.
struct ServidorHttp::Nucleo {
  Nucleo(AplicacaoHttp& a, LimitesHttp l, std::function<bool(const asio::ip::address&)> d)
      : aplicacao(a), limites(l),
        recepcao(lacos.front()->io, {l.maxConexoes, l.maxConexoesPorCliente}, std::move(d),
                 [this](std::string_view linha) { log.anota(linha); }) {}

  AplicacaoHttp& aplicacao;
  LimitesHttp limites;
  // Before the loops: their last lines are handed over as they end.
  LogDeAcesso log{STDERR_FILENO};
  // For new connections; swapped on reload under `guarda`.
  std::shared_ptr<asio::ssl::context> tls;
  std::string hospedeiroLigado;
  mutable std::mutex guarda;
  std::atomic<bool> parando{false};
  std::vector<std::unique_ptr<Laco>> lacos = [this] {
    std::vector<std::unique_ptr<Laco>> v;
    for (size_t i = 0; i < kLacos; ++i) {
      v.push_back(std::make_unique<Laco>());
      v.back()->saida = &log;
    }
    return v;
  }();
  size_t proximoLaco = 0;
  // Accepts on the first loop; connections go to the loops in turn.
  Recepcao recepcao;

  void admite(tcp::socket socket, std::unique_ptr<LugarDaConexao> vaga);
  void recusa(tcp::socket& socket, MotivoDeRecusa recusa);
  void varre(Laco& laco);
};

class Sessao : public std::enable_shared_from_this<Sessao> {
 public:
  // The connection is already counted; its loop's thread calls inicia().
  Sessao(ServidorHttp::Nucleo& n, Laco& laco, tcp::socket s, std::shared_ptr<asio::ssl::context> tls,
         std::unique_ptr<LugarDaConexao> vaga, std::string ip, std::string cliente)
      : n_(n), laco_(laco), fluxo_(std::move(s), std::move(tls)), espera_(laco.io), vaga_(std::move(vaga)),
        ip_(std::move(ip)), cliente_(std::move(cliente)), buffer_(n.limites.maiorCabecalho + 16 * 1024) {}
  ~Sessao() {
    if (registrada_) laco_.sessoes.erase(this);
  }

  void inicia() {
    laco_.sessoes.insert(this);
    registrada_ = true;
    if (!fluxo_.tls()) return proximo();
    // The handshake has the deadline of a request; plain HTTP sent to a
    // TLS port fails it and the connection is closed.
    fase_ = Fase::Lendo;
    arma(n_.limites.prazo);
    fluxo_.async_handshake([self = shared_from_this()](beast::error_code ec) {
      self->desarma();
      if (ec) return self->fecha();
      self->proximo();
    });
  }

  // From the loop's clock: the pending operation of a connection past its
  // deadline is cancelled, and its handler sees `expirou_`.
  void confere(Relogio::time_point agora) {
    // A stream with nothing to say for a while says its pulse, so the
    // client can tell a live service from a lost one.
    if (fase_ == Fase::Transmitindo && pulso_ && agora - ultimaPeca_ >= intervaloPulso_) recebe(pulso_);
    if (agora < prazo_) return;
    prazo_ = Relogio::time_point::max();
    expirou_ = true;
    beast::error_code ignorado;
    fluxo_.socket().cancel(ignorado);
    espera_.cancel();
  }

  // On stop: a connection between requests ends now; one in a request ends
  // after its answer.
  void paraSeOciosa() {
    if (fase_ == Fase::Ociosa || fase_ == Fase::Transmitindo) fecha();
  }

 private:
  enum class Fase { Ociosa, Lendo, Atendendo, Escrevendo, Transmitindo, Fechando };

  // The deadline of whatever the connection waits for next.
  void arma(std::chrono::seconds prazo) {
    expirou_ = false;
    prazo_ = Relogio::now() + prazo;
  }
  void desarma() { prazo_ = Relogio::time_point::max(); }

  void proximo() {
    if (n_.parando) return fecha();
    pedido_ = PedidoHttp{};
    leitor_.emplace(n_.limites);
    // Pipelined, already here: through the loop, so a burst of requests
    // never nests one answer's call inside another's.
    if (buffer_.size() > 0) return asio::post(laco_.io, [self = shared_from_this()] { self->lePedido(); });
    if (buffer_.capacity() > 16 * 1024) buffer_.shrink_to_fit();
    fase_ = Fase::Ociosa;
    arma(n_.limites.prazoOcioso);
    fluxo_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, size_t n) {
      self->desarma();
      if (ec) return self->fecha();
      self->buffer_.commit(n);
      self->lePedido();
    });
  }

  // The request's deadline runs from its first byte to its last.
  void lePedido() {
    fase_ = Fase::Lendo;
    inicio_ = Relogio::now();
    arma(n_.limites.prazo);
    // A request mostly comes whole in one read: parsed straight from the
    // buffer, it is answered in this handler rather than after a round
    // through the loop for each step of the parser.
    beast::error_code ec;
    analisaOQueChegou(ec);
    if (ec) return falhaDeLeitura(ec);
    if (leitor_->is_done()) return atende();
    if (leitor_->is_header_done()) return cabecalhoLido();
    http::async_read_header(fluxo_, buffer_, *leitor_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->falhaDeLeitura(ec);
      self->cabecalhoLido();
    });
  }

  // What the parser takes of the bytes already read; more bytes needed is
  // no error, the reads below fetch them.
  void analisaOQueChegou(beast::error_code& ec) {
    while (buffer_.size() > 0 && !leitor_->is_done()) {
      const size_t usados = leitor_->put(buffer_.data(), ec);
      buffer_.consume(usados);
      if (ec == http::error::need_more) ec = {};
      if (ec || usados == 0) return;
    }
  }

  void cabecalhoLido() {
    if (leitor_->pedeContinuacao() && !leitor_->is_done()) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      return asio::async_write(fluxo_, asio::buffer(kContinue.data(), kContinue.size()),
                               [self = shared_from_this()](beast::error_code ec, size_t) {
                                 if (ec) return self->falhaDeLeitura(ec);
                                 self->leCorpo();
                               });
    }
    leCorpo();
  }

  void leCorpo() {
    if (leitor_->is_done()) return atende();
    http::async_read(fluxo_, buffer_, *leitor_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->falhaDeLeitura(ec);
      self->atende();
    });
  }

  void falhaDeLeitura(beast::error_code ec) {
    desarma();
    int status = 400;
    if (expirou_) {
      status = 408;
    } else if (leitor_->recusa() != 0) {
      status = leitor_->recusa();
    } else if (ec == http::error::body_limit) {
      status = 413;
    } else if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
      status = 431;
    } else if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
               ec == asio::error::eof || ec == asio::error::connection_reset ||
               ec == asio::error::operation_aborted) {
      return fecha();  // the client went away
    }
    const auto lidos = buffer_.data();
    leitor_->tomaLinhaRecusada({static_cast<const char*>(lidos.data()), lidos.size()});
    responde(respostaDeErro(status), false);
  }

  // The whole request is here: the application answers it.
  void atende() {
    desarma();
    fase_ = Fase::Atendendo;
    const std::string& alvo = leitor_->alvo();
    auto& p = pedido_;
    p = PedidoHttp{};
    p.verbo = leitor_->verbo();
    p.metodo = leitor_->metodo();
    p.alvo = alvo;
    p.caminho = std::string_view(alvo).substr(0, alvo.find('?'));
    p.versao = leitor_->versao();
    p.host = leitor_->host();
    if (const auto& a = leitor_->acaoSoap()) p.acaoSoap = *a;
    if (const auto& o = leitor_->origem()) p.origem = *o;
    if (const auto& s = leitor_->sitioDaBusca()) p.sitioDaBusca = *s;
    if (const auto& a = leitor_->autorizacao()) p.autorizacao = *a;
    p.tipo = leitor_->tipo();
    p.corpo = leitor_->corpo();
    p.ip = ip_;
    p.tls = fluxo_.tls();
    p.hospedeiroLigado = n_.hospedeiroLigado;
    p.memoria = &memoria_;
    executa(n_.aplicacao.atende(p));
  }

  // Carries out one of the three kinds of answer.
  void executa(RespostaHttp resposta) {
    if (fase_ == Fase::Fechando) return;
    if (auto* pronta = std::get_if<RespostaPronta>(&resposta)) return responde(std::move(*pronta), true);
    if (auto* fluxo = std::get_if<RespostaEmFluxo>(&resposta)) return transmite(std::move(*fluxo));
    auto adiada = std::get<RespostaAdiada>(std::move(resposta));
    if (adiada.depois.count() == 0) return inicia(std::move(adiada.inicia));
    // The loop's clock still sweeps this session: cancelling `espera_` on
    // a deadline or a stop only answers sooner.
    espera_.expires_after(adiada.depois);
    espera_.async_wait([self = shared_from_this(), inicia = std::move(adiada.inicia)](beast::error_code) mutable {
      self->inicia(std::move(inicia));
    });
  }

  // The session waits for the conclusion and touches nothing of the request
  // meanwhile; the conclusion comes back to this loop, which it keeps alive.
  void inicia(const std::function<void(ConclusaoHttp)>& inicia) {
    inicia([self = shared_from_this(), trabalho = asio::make_work_guard(laco_.io)](RespostaHttp r) {
      auto& io = self->laco_.io;
      asio::post(io, [self, r = std::move(r)]() mutable { self->executa(std::move(r)); });
    });
  }

  // The event stream: its head, then each piece the subscription hands out
  // until the client leaves or the service stops. The connection ends with
  // the stream, so nothing after it is read as a request.
  void transmite(RespostaEmFluxo fluxo) {
    fase_ = Fase::Transmitindo;
    const auto duracao = std::chrono::duration_cast<std::chrono::microseconds>(Relogio::now() - inicio_);
    log_ = linhaDeAcesso(cliente_, pedido_.metodo, pedido_.caminho, pedido_.versao == 10 ? "HTTP/1.0" : "HTTP/1.1",
                         200, 0, {}, std::chrono::system_clock::now(), duracao);
    anota(laco_, log_);
    if (!fluxo.pulso.empty() && fluxo.intervaloPulso.count() > 0) {
      pulso_ = std::make_shared<const std::string>(std::move(fluxo.pulso));
      intervaloPulso_ = fluxo.intervaloPulso;
    }
    ultimaPeca_ = Relogio::now();
    fila_.push_back(std::make_shared<const std::string>(std::move(fluxo.cabeca)));
    escreveFila();
    vigiaSaida(0);
    inscricao_ = fluxo.inscreve([fraca = weak_from_this(), &io = laco_.io](std::shared_ptr<const std::string> e) {
      asio::post(io, [fraca, e = std::move(e)] {
        if (auto self = fraca.lock()) self->recebe(std::move(e));
      });
    });
    if (!inscricao_) fecha();
  }

  void recebe(std::shared_ptr<const std::string> evento) {
    if (fase_ != Fase::Transmitindo) return;
    // A watcher this far behind is not reading: let it go rather than hold
    // readings for it.
    if (fila_.size() >= 16) return fecha();
    ultimaPeca_ = Relogio::now();
    fila_.push_back(std::move(evento));
    if (fila_.size() == 1) escreveFila();
  }

  void escreveFila() {
    arma(n_.limites.prazo);
    asio::async_write(fluxo_, asio::buffer(*fila_.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
      self->desarma();
      if (ec || self->fase_ != Fase::Transmitindo) return self->fecha();
      self->fila_.pop_front();
      if (!self->fila_.empty()) self->escreveFila();
    });
  }

  // A watcher sends nothing more; a read that ends is the client leaving.
  void vigiaSaida(size_t total) {
    fluxo_.async_read_some(asio::buffer(lixo_), [self = shared_from_this(), total](beast::error_code ec, size_t n) {
      if (ec || total + n > 64 * 1024) return self->fecha();
      self->vigiaSaida(total + n);
    });
  }

  // Writes one answer. `continua`: the request was read whole, so the
  // connection may serve another when the client wants it.
  void responde(RespostaPronta r, bool continua) {
    if (fase_ == Fase::Fechando) return;
    const bool cabecaSo = leitor_->verbo() == http::verb::head;
    manter_ = continua && !n_.parando && leitor_->is_done() && leitor_->keep_alive();
    std::string& s = saida_;
    s.clear();
    s.reserve(160 + r.corpo.size());
    s += "HTTP/1.1 ";
    acrescentaNumero(s, static_cast<uint64_t>(r.status));
    s += ' ';
    s += textoDoStatus(r.status);
    s += "\r\nContent-Type: ";
    s += r.tipo;
    s += "\r\nContent-Length: ";
    acrescentaNumero(s, r.corpo.size());
    s += "\r\n";
    s += r.extra;
    if (!manter_) s += "Connection: close\r\n";
    else if (leitor_->versao() == 10) s += "Connection: keep-alive\r\n";
    s += "\r\n";
    if (!cabecaSo) s += r.corpo;

    const std::string& alvo = leitor_->alvo();
    const std::string_view caminho = std::string_view(alvo).substr(0, alvo.find('?'));
    const auto duracao = std::chrono::duration_cast<std::chrono::microseconds>(Relogio::now() - inicio_);
    log_ = linhaDeAcesso(cliente_, leitor_->metodo(), caminho, leitor_->versao() == 10 ? "HTTP/1.0" : "HTTP/1.1",
                         r.status, cabecaSo ? 0 : r.corpo.size(), r.operacao, std::chrono::system_clock::now(),
                         duracao, pedido_.usuario);
    n_.aplicacao.respondida(caminho, r.operacao, r.status);
    fase_ = Fase::Escrevendo;
    arma(n_.limites.prazo);
    escreveResposta();
  }

  // An answer mostly fits the socket's buffer and goes at once, in this
  // handler; the rest is written as the socket takes it.
  void escreveResposta() {
    beast::error_code ec;
    const size_t enviado = fluxo_.escreveJa(asio::buffer(saida_), ec);
    if (ec || enviado == saida_.size()) return escrita(ec);
    asio::async_write(fluxo_, asio::buffer(saida_) + enviado,
                      [self = shared_from_this()](beast::error_code ec, size_t) { self->escrita(ec); });
  }

  void escrita(beast::error_code ec) {
    desarma();
    anota(laco_, log_);
    if (ec) return fecha();
    if (manter_) return proximo();
    encerra();
  }

  // Closing with unread bytes in the socket would reset the connection and
  // could take the answer with it: say no more, read a little, then close.
  void encerra() {
    fase_ = Fase::Fechando;
    buffer_.consume(buffer_.size());
    arma(std::chrono::seconds(1));
    if (fluxo_.tls()) {
      // close_notify, so the client knows the answer ended whole; the
      // client's own close_notify (or the deadline) then ends it.
      return fluxo_.async_shutdown([self = shared_from_this()](beast::error_code) { self->fecha(); });
    }
    beast::error_code ignorado;
    fluxo_.socket().shutdown(tcp::socket::shutdown_send, ignorado);
    descarta(0);
  }
  void descarta(size_t total) {
    fluxo_.socket().async_read_some(asio::buffer(lixo_), [self = shared_from_this(), total](beast::error_code ec, size_t n) {
      if (ec || total + n > 256 * 1024) return self->fecha();
      self->descarta(total + n);
    });
  }

  void fecha() {
    fase_ = Fase::Fechando;
    inscricao_.reset();
    desarma();
    beast::error_code ignorado;
    fluxo_.socket().close(ignorado);
    espera_.cancel();
  }

  ServidorHttp::Nucleo& n_;
  Laco& laco_;
  Fluxo fluxo_;
  asio::steady_timer espera_;  // holds an answer back (RespostaAdiada::depois)
  std::any memoria_;           // the routes', between requests
  PedidoHttp pedido_;          // the request being answered
  std::unique_ptr<LugarDaConexao> vaga_;  // its place under the caps
  bool registrada_ = false;
  Relogio::time_point prazo_ = Relogio::time_point::max();
  bool expirou_ = false;
  std::string ip_, cliente_;
  beast::flat_buffer buffer_;
  std::optional<LeitorPedido> leitor_;
  Fase fase_ = Fase::Ociosa;
  bool manter_ = false;
  Relogio::time_point inicio_{};
  std::string saida_, log_;
  char lixo_[4096];
  std::shared_ptr<void> inscricao_;  // to a stream's pieces, while it runs
  std::shared_ptr<const std::string> pulso_;  // a stream's, when it has one
  std::chrono::milliseconds intervaloPulso_{0};
  Relogio::time_point ultimaPeca_{};
  std::deque<std::shared_ptr<const std::string>> fila_;
};

// Over a cap, or stopping: 503 at once, sent without waiting (whatever the
// socket does not take is dropped with it). Outside --allow: nothing.
void ServidorHttp::Nucleo::recusa(tcp::socket& socket, MotivoDeRecusa recusa) {
  if (recusa == MotivoDeRecusa::ForaDoAllow) return;
  if (recusa != MotivoDeRecusa::Parando)
    aplicacao.recusada(recusa == MotivoDeRecusa::Conexoes ? CapDeConexoes::Total : CapDeConexoes::PorCliente);
  [[maybe_unused]] const auto enviado =
      ::send(socket.native_handle(), kRecusada.data(), kRecusada.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

void ServidorHttp::Nucleo::admite(tcp::socket socket, std::unique_ptr<LugarDaConexao> vaga) {
  beast::error_code ec;
  const auto remoto = socket.remote_endpoint(ec);
  if (ec) return;
  Laco* laco = nullptr;
  for (auto& l : lacos)
    if (&socket.get_executor().context() == &l->io) laco = l.get();
  std::string ip = remoto.address().to_string();
  std::shared_ptr<asio::ssl::context> contexto;
  {
    std::lock_guard trava(guarda);
    contexto = tls;
  }
  socket.set_option(tcp::no_delay(true), ec);
  std::string cliente = platform::hospedeiroComPorta(ip, static_cast<uint16_t>(remoto.port()));
  auto sessao = std::make_shared<Sessao>(*this, *laco, std::move(socket), std::move(contexto), std::move(vaga),
                                         std::move(ip), std::move(cliente));
  asio::post(laco->io, [sessao = std::move(sessao)] { sessao->inicia(); });
}

void ServidorHttp::Nucleo::varre(Laco& laco) {
  // When stopping, the clock stops with the last session, so the loop ends.
  if (parando && laco.sessoes.empty()) return;
  laco.varredura.expires_after(kVarredura);
  laco.varredura.async_wait([this, &laco](beast::error_code ec) {
    if (ec) return;
    const auto agora = Relogio::now();
    // Cancelling never ends a session here (its handler runs later), so
    // the set does not change under the walk.
    for (Sessao* s : laco.sessoes) s->confere(agora);
    varre(laco);
  });
}

ServidorHttp::ServidorHttp(AplicacaoHttp& aplicacao, LimitesHttp limites,
                           std::function<bool(const asio::ip::address&)> admite)
    : nucleo_(std::make_shared<Nucleo>(aplicacao, limites, std::move(admite))) {}

uint64_t ServidorHttp::linhasPerdidas() const { return nucleo_->log.perdidas(); }

size_t ServidorHttp::conexoes() const { return nucleo_->recepcao.conexoes(); }

void ServidorHttp::usaTls(std::shared_ptr<asio::ssl::context> contexto) {
  std::lock_guard trava(nucleo_->guarda);
  nucleo_->tls = std::move(contexto);
}

ServidorHttp::~ServidorHttp() = default;

int ServidorHttp::liga(const std::string& host, int porta) {
  auto& n = *nucleo_;
  const auto falha = [&] {
    return platform::Falha(
        platform::formata(_("Could not listen on %s:%s (address in use or not valid)"), host, porta));
  };
  beast::error_code ec;
  tcp::resolver resolvedor(n.lacos.front()->io);
  const auto enderecos =
      resolvedor.resolve(host, std::to_string(porta), tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec) throw falha();
  for (const auto& e : enderecos) {
    try {
      const int ligada = n.recepcao.liga(e.endpoint()).port();
      n.hospedeiroLigado = platform::hospedeiroComPorta(host, static_cast<uint16_t>(ligada));
      return ligada;
    } catch (const boost::system::system_error&) {
    }
  }
  throw falha();
}

void ServidorHttp::escuta() {
  auto& n = *nucleo_;
  for (auto& laco : n.lacos) n.varre(*laco);
  n.recepcao.aceita(
      [&n]() -> asio::io_context& { return n.lacos[n.proximoLaco++ % n.lacos.size()]->io; },
      [&n](tcp::socket socket, std::unique_ptr<LugarDaConexao> vaga) { n.admite(std::move(socket), std::move(vaga)); },
      [&n](tcp::socket& socket, MotivoDeRecusa recusa) { n.recusa(socket, recusa); });
  std::vector<std::thread> outros;
  for (size_t i = 1; i < n.lacos.size(); ++i) outros.emplace_back([&n, i] { n.lacos[i]->io.run(); });
  n.lacos.front()->io.run();
  for (auto& t : outros) t.join();
}

void ServidorHttp::para() {
  auto n = nucleo_;
  n->parando = true;
  n->recepcao.para();
  for (auto& laco : n->lacos)
    asio::post(laco->io, [l = laco.get()] {
      // Closing may end a session at once: walk a copy.
      std::vector<Sessao*> sessoes(l->sessoes.begin(), l->sessoes.end());
      for (Sessao* s : sessoes)
        if (l->sessoes.count(s)) s->paraSeOciosa();
    });
}

}  // namespace server
