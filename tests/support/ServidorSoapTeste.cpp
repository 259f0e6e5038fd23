/*
 * Runs a scripted SOAP test service on loopback. Every GET and POST goes to Atende, which takes
 * the operation name from SOAPAction and runs the hook outside the lock. It then picks an answer
 * from the one-shot queue, the standing script or the built-in behaviour, records the request, and
 * shapes the reply by its mode. When the relay is on, it forwards each client connection to the
 * HTTP server and records the client's bytes under the port the server reports as remote. The
 * destructor sets encerrando_ and wakes waiters before stopping the relay and the server, so
 * handlers blocked in Silencio, GotaAGota or CabecalhoSemCorpo can return.
 */
#include "tests/support/ServidorSoapTeste.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <utility>

namespace tests {
namespace {

constexpr const char* kAberturaEnvelope =
    "<?xml version=\"1.0\"?>\r\n<SOAP-ENV:Envelope "
    "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">";

// Only &, < and > are replaced, enough for element text; quotes pass unchanged, so "a<b&c" becomes
// "a&lt;b&amp;c".
std::string Escapa(const std::string& texto) {
  std::string s;
  for (char c : texto) {
    if (c == '&') s += "&amp;";
    else if (c == '<') s += "&lt;";
    else if (c == '>') s += "&gt;";
    else s += c;
  }
  return s;
}

// Reads back the port bound to fd in host order; after a bind with port 0 this is the ephemeral
// port the kernel chose.
int PortaLocal(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

// Loops because send may write fewer bytes than asked. MSG_NOSIGNAL turns a peer that has closed
// into an error return instead of SIGPIPE. A zero or negative result stops with false.
bool EnviaTudo(int fd, const char* dados, size_t n) {
  while (n > 0) {
    ssize_t k = send(fd, dados, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    dados += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Counts the connections the server accepts: each one becomes one task.
class FilaContada : public httplib::TaskQueue {
 public:
  explicit FilaContada(std::atomic<int>& conexoes) : conexoes_(conexoes), pool_(8) {}
  void enqueue(std::function<void()> tarefa) override {
    // The count rises when the server hands over the connection, before a pool thread runs it, so
    // accepted connections are counted even while all eight threads are busy.
    ++conexoes_;
    pool_.enqueue(std::move(tarefa));
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  std::atomic<int>& conexoes_;
  httplib::ThreadPool pool_;
};

}  // namespace

// Relays each client connection to the HTTP server, keeping the bytes the
// client sent, keyed by the port of the relay's own connection to the server
// (which the server sees as the request's remote port).
class ServidorSoapTeste::Rele {
 public:
  // Binding with port 0 gets an ephemeral loopback port. The eventfd lets other threads wake the
  // poll loop. The thread starts last, once every descriptor it polls exists.
  explicit Rele(int portaDestino) : destino_(portaDestino) {
    escuta_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (escuta_ < 0 || bind(escuta_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(escuta_, 64) != 0)
      throw std::runtime_error("relay: cannot listen on 127.0.0.1");
    porta_ = PortaLocal(escuta_);
    acorda_ = eventfd(0, 0);
    laco_ = std::thread([this] { Laco(); });
  }
  // fim_ is set under the lock before the wake, so the loop returns without touching pares_. The
  // pairs are closed here only after join, because until then pares_ belongs to the loop thread.
  ~Rele() {
    {
      std::lock_guard trava(guarda_);
      fim_ = true;
    }
    Acorda();
    laco_.join();
    for (auto& p : pares_) Fecha(p);
    close(escuta_);
    close(acorda_);
  }
  int Porta() const { return porta_; }

  // Closes every open connection, as a service dropping idle ones; returns
  // once they are closed.
  void FechaConexoes() {
    std::unique_lock trava(guarda_);
    // Each call takes a ticket. One pass of the loop closes everything and sets atendidosDeFecho_
    // to the latest ticket, which releases every caller that was waiting.
    const uint64_t pedido = ++pedidosDeFecho_;
    trava.unlock();
    Acorda();
    trava.lock();
    fechadas_.wait(trava, [&] { return atendidosDeFecho_ >= pedido; });
  }

  // Hands over the bytes recorded for that relay port and leaves the entry empty. A later request
  // on the same connection then gets only bytes received after this call. An unknown port yields
  // an empty string.
  std::string TomaBruto(int portaDoRele) {
    std::lock_guard trava(guarda_);
    return std::exchange(brutos_[portaDoRele], {});
  }

 private:
  struct Par {
    int cliente;
    int servidor;
    int porta;
  };

  // Adds 1 to the eventfd counter. Several wakes before the loop reads collapse into one read,
  // which resets the counter.
  void Acorda() {
    uint64_t um = 1;
    (void)!write(acorda_, &um, sizeof um);
  }

  static void Fecha(Par& p) {
    close(p.cliente);
    close(p.servidor);
  }

  // Each client gets its own fresh connection to the server. The pair's port is the relay's local
  // port on that connection, the value the handler sees as req.remote_port. If connect fails, the
  // client is closed at once.
  void Aceita() {
    int c = accept(escuta_, nullptr, nullptr);
    if (c < 0) return;
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(destino_));
    if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(c);
      if (s >= 0) close(s);
      return;
    }
    pares_.push_back({c, s, PortaLocal(s)});
  }

  void Laco() {
    std::vector<char> buf(1 << 16);
    for (;;) {
      // The poll list is rebuilt on each pass because pares_ changes. Index 0 is the wake fd and 1
      // the listener; pair i sits at 2+2i (client) and 3+2i (server).
      std::vector<pollfd> fds{{acorda_, POLLIN, 0}, {escuta_, POLLIN, 0}};
      for (auto& p : pares_) {
        fds.push_back({p.cliente, POLLIN, 0});
        fds.push_back({p.servidor, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      // A wake means either destruction or a close request. The pass ends right after clearing,
      // since the indices of the other revents no longer match pares_.
      if (fds[0].revents) {
        uint64_t n;
        (void)!read(acorda_, &n, sizeof n);
        std::lock_guard trava(guarda_);
        if (fim_) return;
        for (auto& p : pares_) Fecha(p);
        pares_.clear();
        atendidosDeFecho_ = pedidosDeFecho_;
        fechadas_.notify_all();
        continue;
      }
      // Pairs are only marked here and erased after the scan, so fds indices stay aligned with
      // pares_ throughout it.
      std::vector<bool> fechar(pares_.size(), false);
      for (size_t i = 0; i < pares_.size(); ++i) {
        auto& p = pares_[i];
        if (fds[2 + 2 * i].revents) {
          ssize_t n = recv(p.cliente, buf.data(), buf.size(), 0);
          if (n <= 0) {
            fechar[i] = true;
            continue;
          }
          {
            std::lock_guard trava(guarda_);
            // The bytes are recorded before they are forwarded, so they are already in brutos_
            // when the server parses the request and calls the handler.
            brutos_[p.porta].append(buf.data(), static_cast<size_t>(n));
          }
          if (!EnviaTudo(p.servidor, buf.data(), static_cast<size_t>(n))) fechar[i] = true;
        }
        if (!fechar[i] && fds[3 + 2 * i].revents) {
          ssize_t n = recv(p.servidor, buf.data(), buf.size(), 0);
          if (n <= 0 || !EnviaTudo(p.cliente, buf.data(), static_cast<size_t>(n))) fechar[i] = true;
        }
      }
      // Erasing from the back keeps the lower indices still to be visited valid.
      for (size_t i = pares_.size(); i-- > 0;)
        if (fechar[i]) {
          Fecha(pares_[i]);
          pares_.erase(pares_.begin() + static_cast<long>(i));
        }
      // Accepting last keeps the new pair out of this pass, whose fds list does not include it.
      if (fds[1].revents) Aceita();
    }
  }

  int destino_;
  int escuta_ = -1;
  int acorda_ = -1;
  int porta_ = 0;
  std::vector<Par> pares_;  // the loop's own
  std::thread laco_;
  std::mutex guarda_;
  std::condition_variable fechadas_;
  bool fim_ = false;
  uint64_t pedidosDeFecho_ = 0, atendidosDeFecho_ = 0;
  std::map<int, std::string> brutos_;
};

ServidorSoapTeste::ServidorSoapTeste(bool gravaBruto) {
  setenv("no_proxy", "*", 1);
  // A task queue per server that counts each handed-over connection into conexoes_.
  http_.new_task_queue = [this] { return new FilaContada(conexoes_); };
  http_.set_tcp_nodelay(true);  // headers and body go in separate writes
  // Idle connections stay open up to 120 s for practically any number of requests, so a client can
  // reuse one connection throughout a test.
  http_.set_keep_alive_max_count(1000000);
  http_.set_keep_alive_timeout(120);
  http_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) { Atende(req, res); });
  http_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { Atende(req, res); });
  portaInterna_ = http_.bind_to_any_port("127.0.0.1");
  if (portaInterna_ <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1");
  escuta_ = std::thread([this] { http_.listen_after_bind(); });
  // The relay needs the server's port, so it is built after the bind. Clients are given the
  // relay's port when it exists.
  if (gravaBruto) rele_ = std::make_unique<Rele>(portaInterna_);
  portaPublica_ = rele_ ? rele_->Porta() : portaInterna_;
}

ServidorSoapTeste::~ServidorSoapTeste() {
  {
    std::lock_guard trava(guarda_);
    encerrando_ = true;
  }
  fim_.notify_all();
  // The relay goes first, so no new bytes arrive while the server stops. stop() must come before
  // join, since listen_after_bind blocks until then.
  rele_.reset();
  http_.stop();
  escuta_.join();
}

void ServidorSoapTeste::AoAtender(std::function<void(const std::string&)> gancho) {
  std::lock_guard trava(guarda_);
  aoAtender_ = std::move(gancho);
}

void ServidorSoapTeste::FechaConexoes() {
  if (rele_) rele_->FechaConexoes();
}

std::string ServidorSoapTeste::Url(const std::string& caminho) const {
  return "http://127.0.0.1:" + std::to_string(portaPublica_) + caminho;
}

void ServidorSoapTeste::Roteiro(const std::string& operacao, Resposta resposta) {
  std::lock_guard trava(guarda_);
  roteiros_[operacao] = std::move(resposta);
}

void ServidorSoapTeste::Proxima(const std::string& operacao, Resposta resposta) {
  std::lock_guard trava(guarda_);
  proximas_[operacao].push_back(std::move(resposta));
}

void ServidorSoapTeste::LimpaRoteiros() {
  std::lock_guard trava(guarda_);
  roteiros_.clear();
  proximas_.clear();
}

void ServidorSoapTeste::DefineConfiguracao(int32_t palavra) {
  std::lock_guard trava(guarda_);
  configuracao_ = palavra;
}

int32_t ServidorSoapTeste::Configuracao() const {
  std::lock_guard trava(guarda_);
  return configuracao_;
}

void ServidorSoapTeste::DefinePeso(const std::string& peso) {
  std::lock_guard trava(guarda_);
  peso_ = peso;
}

std::vector<RequisicaoGravada> ServidorSoapTeste::Requisicoes() const {
  std::lock_guard trava(guarda_);
  return requisicoes_;
}

int ServidorSoapTeste::Chamadas(const std::string& operacao) const {
  std::lock_guard trava(guarda_);
  int n = 0;
  for (const auto& r : requisicoes_) n += r.operacao == operacao;
  return n;
}

// Called with guarda_ held.
Resposta ServidorSoapTeste::RespostaPara(const std::string& operacao, const std::string& corpo) {
  // Order: one-shot queue, then standing script, then built-ins. After Proxima("Gravex", A) and
  // Roteiro("Gravex", B), the first call gets A and later calls get B.
  if (auto f = proximas_.find(operacao); f != proximas_.end() && !f->second.empty()) {
    Resposta r = std::move(f->second.front());
    f->second.pop_front();
    return r;
  }
  if (auto r = roteiros_.find(operacao); r != roteiros_.end()) return r->second;
  if (operacao == "LeConfiguracao") return {.corpo = RespostaInteiro(operacao, configuracao_)};
  if (operacao == "Gravex") return {.corpo = RespostaTexto(operacao, peso_)};
  if (operacao == "AlteraConfiguracao") {
    // Takes an optionally signed integer between the tags. "<Configuracao xsi:type=\"xsd:int\"> -7
    // </Configuracao>" sets -7; a missing element gives a 500 Client fault and keeps the value.
    static const std::regex palavra("<Configuracao[^>]*>\\s*(-?[0-9]+)\\s*</Configuracao>");
    std::smatch m;
    if (!std::regex_search(corpo, m, palavra))
      return {.status = 500, .corpo = Falha("Configuracao expected", "SOAP-ENV:Client")};
    configuracao_ = static_cast<int32_t>(std::stol(m[1].str()));
    return {.corpo = RespostaDe(operacao, "")};
  }
  // Also reached with an empty operation, as for a GET without SOAPAction.
  return {.status = 500, .corpo = Falha("No operation '" + operacao + "'", "SOAP-ENV:Client")};
}

void ServidorSoapTeste::Atende(const httplib::Request& req, httplib::Response& res) {
  RequisicaoGravada gravada;
  if (rele_) gravada.bruta = rele_->TomaBruto(req.remote_port);
  gravada.metodo = req.method;
  gravada.alvo = req.target;
  gravada.corpo = req.body;
  gravada.cabecalhos = req.headers;
  std::string acao = req.get_header_value("SOAPAction");
  // Keeps what follows '#' and drops a trailing quote: "\"urn:Balanca-IBalanca#Gravex\"" gives
  // Gravex. Without '#' the operation stays empty.
  if (auto h = acao.find('#'); h != std::string::npos) {
    gravada.operacao = acao.substr(h + 1);
    if (!gravada.operacao.empty() && gravada.operacao.back() == '"') gravada.operacao.pop_back();
  }
  // The hook is copied under the lock and called outside it, so it may call this server's locking
  // methods without deadlock.
  std::function<void(const std::string&)> gancho;
  {
    std::lock_guard trava(guarda_);
    gancho = aoAtender_;
  }
  if (gancho) gancho(gravada.operacao);
  Resposta resposta;
  {
    std::lock_guard trava(guarda_);
    // The answer is chosen and the request recorded in one locked section, so Requisicoes() shows
    // it before any reply byte is sent.
    resposta = RespostaPara(gravada.operacao, gravada.corpo);
    requisicoes_.push_back(std::move(gravada));
  }
  res.status = resposta.status;
  switch (resposta.modo) {
    case Resposta::Modo::Normal:
      res.set_content(resposta.corpo, resposta.tipo.c_str());
      break;
    case Resposta::Modo::Silencio:
      // Holds this pool thread until the destructor; the 503 is only set afterwards.
      EsperaFim();
      res.status = 503;
      break;
    case Resposta::Modo::Fragmentado:
      // The first call writes the whole body from offset 0; the next call, with offset at the end,
      // finishes the chunked stream.
      res.set_chunked_content_provider(resposta.tipo, [corpo = resposta.corpo](size_t offset, httplib::DataSink& sink) {
        if (offset < corpo.size()) sink.write(corpo.data() + offset, corpo.size() - offset);
        else sink.done();
        return true;
      });
      break;
    case Resposta::Modo::GotaAGota:
      // Each call waits 100 ms, or returns false at once to abort when shutdown begins, and then
      // writes the single byte at offset.
      res.set_content_provider(resposta.corpo.size(), resposta.tipo,
                               [this, corpo = resposta.corpo](size_t offset, size_t, httplib::DataSink& sink) {
                                 std::unique_lock trava(guarda_);
                                 if (fim_.wait_for(trava, std::chrono::milliseconds(100), [this] { return encerrando_; }))
                                   return false;
                                 trava.unlock();
                                 return sink.write(corpo.data() + offset, 1);
                               });
      break;
    case Resposta::Modo::CabecalhoSemCorpo:
      // Announcing one byte more than the body keeps the length above zero even for an empty body.
      // The provider then blocks until shutdown and returns false, so no body follows.
      res.set_content_provider(resposta.corpo.size() + 1, resposta.tipo,
                               [this](size_t, size_t, httplib::DataSink&) {
                                 EsperaFim();
                                 return false;
                               });
      break;
  }
}

void ServidorSoapTeste::EsperaFim() {
  std::unique_lock trava(guarda_);
  fim_.wait(trava, [this] { return encerrando_; });
}

std::string ServidorSoapTeste::Envelope(const std::string& conteudoDoBody) {
  return std::string(kAberturaEnvelope) + "<SOAP-ENV:Body>" + conteudoDoBody +
         "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

std::string ServidorSoapTeste::RespostaDe(const std::string& operacao, const std::string& filhos) {
  // For "Gravex" this wraps filhos in <NS1:GravexResponse ...>.
  return Envelope("<NS1:" + operacao +
                  "Response xmlns:NS1=\"urn:Balanca-IBalanca\" "
                  "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">" +
                  filhos + "</NS1:" + operacao + "Response>");
}

std::string ServidorSoapTeste::RespostaInteiro(const std::string& operacao, int32_t valor) {
  return RespostaDe(operacao, "<return xsi:type=\"xsd:int\">" + std::to_string(valor) + "</return>");
}

std::string ServidorSoapTeste::RespostaTexto(const std::string& operacao, const std::string& texto) {
  return RespostaDe(operacao, "<return xsi:type=\"xsd:string\">" + Escapa(texto) + "</return>");
}

std::string ServidorSoapTeste::Falha(const std::string& faultstring, const std::string& faultcode) {
  return Envelope("<SOAP-ENV:Fault><faultcode>" + Escapa(faultcode) + "</faultcode><faultstring>" +
                  Escapa(faultstring) + "</faultstring></SOAP-ENV:Fault>");
}

// Binds port 0, reads the port granted and closes it, leaving nothing listening there; the system
// may later hand that port out again.
int PortaFechada() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

}  // namespace tests
