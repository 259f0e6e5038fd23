// gravex-service attacked as a hostile client would, over raw sockets: every
// limit answers with its status, memory stays bounded, honest clients are
// still served.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <future>
#include <thread>
#include <utility>

#include "tests/support/PastaTemporaria.h"
#include "tests/support/Processo.h"
#include "tests/support/ServicoRodando.h"
#include "server/Enderecos.h"

namespace {

using namespace std::chrono;
using tests::kFakeCompleta;
using Servico = tests::ServicoRodando;

const std::string kSoap = "/scripts/merak.exe/soap/IBalanca";
const std::string kWsdl = "/scripts/merak.exe/wsdl/IBalanca";

long residenteKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string linha; std::getline(status, linha);)
    if (linha.rfind("VmRSS:", 0) == 0) return std::stol(linha.substr(6));
  return -1;
}

// One raw TCP connection to the service.
class Conexao {
 public:
  explicit Conexao(int porta) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_port = htons(static_cast<uint16_t>(porta));
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0)
      throw std::runtime_error("connect");
    int sim = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &sim, sizeof sim);
  }
  ~Conexao() { close(fd_); }
  Conexao(const Conexao&) = delete;
  Conexao& operator=(const Conexao&) = delete;

  // Whether something (an answer or the end) came within `prazo`.
  bool chegou(milliseconds prazo) {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(prazo.count())) == 1;
  }
  // False once the service closed or reset the connection.
  bool envia(std::string_view dados) {
    while (!dados.empty()) {
      const ssize_t n = send(fd_, dados.data(), dados.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      dados.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Sends pieces from `proximo` until the service answers, a piece is empty
  // or the connection ends.
  void enviaAteResposta(const std::function<std::string()>& proximo, milliseconds intervalo = 0ms) {
    while (!chegou(intervalo)) {
      const std::string parte = proximo();
      if (parte.empty() || !envia(parte)) return;
    }
  }
  // Everything until the end of the connection or `prazo`.
  std::string resposta(milliseconds prazo = 20000ms) {
    std::string tudo;
    const auto fim = steady_clock::now() + prazo;
    char bloco[16384];
    while (steady_clock::now() < fim) {
      if (!chegou(duration_cast<milliseconds>(fim - steady_clock::now()))) break;
      const ssize_t n = recv(fd_, bloco, sizeof bloco, 0);
      if (n <= 0) break;
      tudo.append(bloco, static_cast<size_t>(n));
    }
    return tudo;
  }
  // One whole answer on a kept-alive connection (Content-Length framing);
  // what came after it waits for the next call.
  std::string umaResposta(milliseconds prazo = 20000ms) {
    const auto fim = steady_clock::now() + prazo;
    char bloco[16384];
    for (;;) {
      const auto cabeca = pendente_.find("\r\n\r\n");
      const auto cl = pendente_.find("Content-Length: ");
      if (cabeca != std::string::npos && cl != std::string::npos && cl < cabeca) {
        const size_t tamanho = cabeca + 4 + std::stoul(pendente_.substr(cl + 16));
        if (pendente_.size() >= tamanho) {
          std::string uma = pendente_.substr(0, tamanho);
          pendente_.erase(0, tamanho);
          return uma;
        }
      }
      if (steady_clock::now() >= fim || !chegou(duration_cast<milliseconds>(fim - steady_clock::now()))) break;
      const ssize_t n = recv(fd_, bloco, sizeof bloco, 0);
      if (n <= 0) break;
      pendente_.append(bloco, static_cast<size_t>(n));
    }
    return std::exchange(pendente_, {});
  }
  int fd() const { return fd_; }

 private:
  int fd_;
  std::string pendente_;
};

int statusDe(const std::string& resposta) {
  if (resposta.rfind("HTTP/1.1 ", 0) != 0 || resposta.size() < 12) return 0;
  return std::stoi(resposta.substr(9, 3));
}

std::string corpoDe(const std::string& resposta) {
  const auto cabeca = resposta.find("\r\n\r\n");
  return cabeca == std::string::npos ? "" : resposta.substr(cabeca + 4);
}

// A body goes as SOAP's text/xml unless `campos` name another type.
std::string pedido(const std::string& metodo, const std::string& caminho, const std::string& campos,
                   const std::string& corpo = "") {
  const bool tipo = !corpo.empty() && campos.find("Content-Type") == std::string::npos;
  return metodo + " " + caminho + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + (tipo ? "Content-Type: text/xml\r\n" : "") + campos +
         (corpo.empty() ? "" : "Content-Length: " + std::to_string(corpo.size()) + "\r\n") + "\r\n" + corpo;
}

std::string envelope(const std::string& operacao) {
  return "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<SOAP-ENV:Body><NS1:" + operacao + " xmlns:NS1=\"urn:Balanca-IBalanca\"/></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// A generator of `n` equal pieces, then nothing.
std::function<std::string()> pedacos(std::string primeiro, std::string peca, size_t n) {
  return [primeiro = std::move(primeiro), peca = std::move(peca), n, i = size_t{0}]() mutable -> std::string {
    if (i == 0 && !primeiro.empty()) return ++i, primeiro;
    return i++ <= n ? peca : std::string();
  };
}

TEST(LimitesDoServico, PedidosHostisTemSeuStatusEMemoriaLimitada) {
  tests::PastaTemporaria pasta;
  Servico servico(pasta, {"--library", kFakeCompleta, "--timeout", "2"});
  const pid_t pid = servico.processo().pid();
  const long antes = residenteKb(pid);

  const std::string wsdlNormal = [&] {
    Conexao c(servico.porta());
    c.envia(pedido("GET", kWsdl, "Connection: close\r\n"));
    return corpoDe(c.resposta());
  }();
  ASSERT_GT(wsdlNormal.size(), 1000u);

  std::string faixas = "Range: bytes=0-";
  while (faixas.size() < 4600) faixas += ",0-";
  std::string chunk4k = "1000\r\n" + std::string(4096, 'x') + "\r\n";

  struct Caso {
    const char* nome;
    std::function<void(Conexao&)> ataque;
    int status;
  };
  const std::vector<Caso> casos = {
      // 512 MB in chunks of 4 KiB, stopped by the body limit long before.
      {"chunked acima do limite",
       [&](Conexao& c) {
         c.enviaAteResposta(pedacos(pedido("POST", kSoap, "Transfer-Encoding: chunked\r\n"), chunk4k, 128 * 1024));
       },
       413},
      {"um chunk enorme anunciado",
       [&](Conexao& c) { c.envia(pedido("POST", kSoap, "Transfer-Encoding: chunked\r\n") + "20000000\r\nxx"); }, 413},
      {"Content-Length acima do limite",
       [&](Conexao& c) { c.envia(pedido("POST", kSoap, "Content-Length: 536870912\r\n") + "<a"); }, 413},
      {"corpo gzip", [&](Conexao& c) { c.envia(pedido("POST", kSoap, "Content-Encoding: gzip\r\n", "\x1f\x8b")); },
       415},
      {"Transfer-Encoding que não é chunked",
       [&](Conexao& c) { c.envia(pedido("POST", kSoap, "Transfer-Encoding: gzip, chunked\r\n") + "0\r\n\r\n"); },
       501},
      {"campos demais",
       [&](Conexao& c) {
         std::string campos;
         for (int i = 0; i < 100; ++i) campos += "X-" + std::to_string(i) + ": a\r\n";
         c.envia(pedido("GET", kWsdl, campos));
       },
       431},
      // 64 MB of header lines, stopped at the header limit.
      {"cabeçalho sem fim",
       [&](Conexao& c) {
         c.enviaAteResposta(pedacos("GET " + kWsdl + " HTTP/1.1\r\nHost: x\r\n", "X-Campo: " + std::string(990, 'a') + "\r\n",
                                    64 * 1024));
       },
       431},
      {"um campo enorme",
       [&](Conexao& c) { c.envia(pedido("GET", kWsdl, "X-Grande: " + std::string(16 * 1024, 'a') + "\r\n")); }, 431},
      // One byte every 100 ms: 4 s would pass the 2 s whole-request deadline.
      {"remetente lento além do prazo",
       [&](Conexao& c) { c.enviaAteResposta(pedacos("", "X", 40), 100ms); }, 408},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const auto inicio = steady_clock::now();
    Conexao c(servico.porta());
    caso.ataque(c);
    const std::string r = c.resposta();
    EXPECT_EQ(statusDe(r), caso.status) << r.substr(0, 200);
    // The service closes after refusing; nothing waits for a client.
    EXPECT_LT(steady_clock::now() - inicio, 15s);
  }
  {
    SCOPED_TRACE("muitas faixas: sem Range, a resposta inteira uma vez");
    Conexao c(servico.porta());
    c.envia(pedido("GET", kWsdl, faixas + "\r\nConnection: close\r\n"));
    const std::string r = c.resposta();
    EXPECT_EQ(statusDe(r), 200);
    EXPECT_EQ(corpoDe(r), wsdlNormal);
  }

  // Still serving, and the attacks cost it no lasting memory.
  Conexao honesta(servico.porta());
  honesta.envia(pedido("POST", kSoap, "", envelope("LeConfiguracao")));
  const std::string r = honesta.umaResposta();
  EXPECT_EQ(statusDe(r), 200);
  EXPECT_NE(r.find(">0</return>"), std::string::npos) << r;
  const long depois = residenteKb(pid);
  EXPECT_LT(depois - antes, 24 * 1024) << antes << " kB -> " << depois << " kB";
}

TEST(LimitesDoServico, ConexaoOciosaFechaNoPrazoEDuasSeguidasServem) {
  tests::PastaTemporaria pasta;
  Servico servico(pasta, {"--library", kFakeCompleta, "--idle-timeout", "1"});
  Conexao c(servico.porta());
  // Two requests on one connection, the second pipelined with the first.
  const std::string le = pedido("POST", kSoap, "SOAPAction: \"urn:Balanca-IBalanca#LeConfiguracao\"\r\n",
                                envelope("LeConfiguracao"));
  ASSERT_TRUE(c.envia(le + le));
  EXPECT_EQ(statusDe(c.umaResposta()), 200);
  EXPECT_EQ(statusDe(c.umaResposta()), 200);
  // Then nothing: the service ends the connection after about a second.
  const auto inicio = steady_clock::now();
  EXPECT_EQ(c.resposta(30000ms), "");
  const auto passou = steady_clock::now() - inicio;
  EXPECT_GE(passou, 800ms);
  EXPECT_LT(passou, 20s);
}

// However a request comes, in pieces or with a thousand others in one send,
// each gets its whole answer, in order: bytes already read are parsed at
// once, the rest are read as they come.
TEST(LimitesDoServico, PedidoEmPedacosOuEmRajadaTemRespostaInteira) {
  tests::PastaTemporaria pasta;
  Servico servico(pasta, {"--library", kFakeCompleta});
  const std::string le = pedido("POST", kSoap, "SOAPAction: \"urn:Balanca-IBalanca#LeConfiguracao\"\r\n",
                                envelope("LeConfiguracao"));
  const size_t corpo = le.find("\r\n\r\n") + 4;
  for (const size_t corte : {size_t{3}, le.find("Host"), corpo - 2, corpo, corpo + 10}) {
    SCOPED_TRACE(corte);
    Conexao c(servico.porta());
    ASSERT_TRUE(c.envia(le.substr(0, corte)));
    EXPECT_FALSE(c.chegou(50ms)) << "answered half a request";
    ASSERT_TRUE(c.envia(le.substr(corte)));
    const std::string r = c.umaResposta();
    EXPECT_EQ(statusDe(r), 200) << r;
    EXPECT_NE(r.find(">0</return>"), std::string::npos) << r;
  }

  {
    SCOPED_TRACE("Expect: 100-continue");
    Conexao c(servico.porta());
    const std::string comEspera = pedido(
        "POST", kSoap, "Expect: 100-continue\r\nSOAPAction: \"urn:Balanca-IBalanca#LeConfiguracao\"\r\n",
        envelope("LeConfiguracao"));
    const size_t fimDaCabeca = comEspera.find("\r\n\r\n") + 4;
    ASSERT_TRUE(c.envia(comEspera.substr(0, fimDaCabeca)));
    ASSERT_TRUE(c.chegou(20000ms));
    char interina[64] = {};
    const ssize_t n = recv(c.fd(), interina, sizeof interina - 1, 0);
    EXPECT_EQ(std::string(interina, n > 0 ? static_cast<size_t>(n) : 0), "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(c.envia(comEspera.substr(fimDaCabeca)));
    EXPECT_EQ(statusDe(c.umaResposta()), 200);
  }

  // Answers are read while requests are still being sent, as a client
  // would; otherwise the two sides could fill each other's buffers.
  constexpr int kRajada = 1000;
  Conexao c(servico.porta());
  std::string rajada;
  for (int i = 0; i < kRajada; ++i) rajada += pedido("GET", "/nada", "");
  rajada += le;
  auto envio = std::async(std::launch::async, [&] { return c.envia(rajada); });
  for (int i = 0; i < kRajada; ++i) {
    const std::string r = c.umaResposta();
    ASSERT_EQ(statusDe(r), 404) << "answer " << i << ": " << r;
  }
  const std::string ultima = c.umaResposta();
  EXPECT_EQ(statusDe(ultima), 200);
  EXPECT_NE(ultima.find(">0</return>"), std::string::npos) << ultima;
  EXPECT_TRUE(envio.get());
}

// A request line the parser refuses for a control byte in its target: the
// answer is 400 and its access-log line still names the method and the
// target, escaped.
TEST(LimitesDoServico, PedidoComEscNoAlvoTemMetodoEAlvoNoLog) {
  tests::PastaTemporaria pasta;
  Servico servico(pasta, {"--library", kFakeCompleta});
  Conexao c(servico.porta());
  c.envia("GET /a\x1b[2Jb\xe2\x80\xae HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(statusDe(c.resposta()), 400);
  const std::string esperado = "\"GET /a\\x1b[2Jb\\u202e HTTP/1.1\" 400 ";
  for (int i = 0; i < 100 && servico.processo().erros().find(esperado) == std::string::npos; ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_NE(servico.processo().erros().find(esperado), std::string::npos) << servico.processo().erros();
}

TEST(LimitesDoServico, ConexoesAlemDoLimiteSaoRecusadasNaHora) {
  struct Caso {
    const char* nome;
    std::vector<std::string> limites;
    int aceitas;
  };
  for (const Caso& caso : {Caso{"no total", {"--max-connections", "3"}, 3},
                           Caso{"por cliente", {"--max-connections-per-client", "2"}, 2}}) {
    SCOPED_TRACE(caso.nome);
    tests::PastaTemporaria pasta;
    std::vector<std::string> args{"--library", kFakeCompleta};
    args.insert(args.end(), caso.limites.begin(), caso.limites.end());
    Servico servico(pasta, args);
    std::vector<std::unique_ptr<Conexao>> abertas;
    for (int i = 0; i < caso.aceitas; ++i) abertas.push_back(std::make_unique<Conexao>(servico.porta()));
    // The service takes connections in the order they came: these first.
    Conexao demais(servico.porta());
    const std::string r = demais.resposta(10000ms);
    EXPECT_EQ(statusDe(r), 503) << r;
    // The ones taken are served; once one ends, a new one is taken.
    abertas[0]->envia(pedido("GET", kWsdl, "Connection: close\r\n"));
    EXPECT_EQ(statusDe(abertas[0]->resposta()), 200);
    abertas.erase(abertas.begin());
    bool servida = false;
    for (int tentativa = 0; tentativa < 100 && !servida; ++tentativa) {
      Conexao nova(servico.porta());
      nova.envia(pedido("GET", kWsdl, "Connection: close\r\n"));
      servida = statusDe(nova.resposta()) == 200;
      if (!servida) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(servida);
  }
}

TEST(LimitesDoServico, LeituraLentaNaoPrendeOsOutrosPedidos) {
  tests::PastaTemporaria pasta;
  Servico servico(pasta, {"--library", kFakeCompleta}, {{"FAKE_GRAVEX_DEMORA_MS", "6000"}});
  std::atomic<bool> leu{false};
  auto leitura = std::async(std::launch::async, [&] {
    Conexao c(servico.porta());
    c.envia(pedido("POST", kSoap, "", envelope("Gravex")));
    const std::string r = c.umaResposta(60000ms);
    leu = true;
    return r;
  });
  std::this_thread::sleep_for(500ms);  // the reading is under way
  Conexao c(servico.porta());
  c.envia(pedido("POST", kSoap, "", envelope("LeConfiguracao")));
  EXPECT_EQ(statusDe(c.umaResposta()), 200);
  c.envia(pedido("GET", kWsdl, ""));
  EXPECT_EQ(statusDe(c.umaResposta()), 200);
  EXPECT_FALSE(leu) << "answered only after the reading";
  const std::string r = leitura.get();
  EXPECT_EQ(statusDe(r), 200);
  EXPECT_NE(r.find("1,234 kg"), std::string::npos);
}

TEST(LimitesDoServico, SinalParaOServicoAindaPresoNoArquivoDeEstado) {
  tests::PastaTemporaria pasta;
  // A FIFO with no writer: opening it to read waits forever.
  ASSERT_EQ(mkfifo((pasta / "estado").c_str(), 0600), 0);
  tests::Processo p(GRAVEX_SERVICE, {"--listen", "127.0.0.1:0", "--state", (pasta / "estado").string(),
                                     "--library", kFakeCompleta});
  // Once the signals are blocked, the service is past its start and its
  // watcher must take them.
  const auto bloqueados = [&] {
    std::ifstream status("/proc/" + std::to_string(p.pid()) + "/status");
    for (std::string linha; std::getline(status, linha);)
      if (linha.rfind("SigBlk:", 0) == 0) return (std::stoull(linha.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return 0ull;
  };
  for (int i = 0; i < 500 && !bloqueados(); ++i) std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(200ms);
  const int status = p.termina(SIGTERM);
  // Stopped by the signal, or refused the FIFO by itself: never stuck.
  EXPECT_TRUE(status == 0 || status == 1) << status;
}

// gravex-service started through the shell, for what a test sets around it
// (a standard error nobody reads, a descriptor limit): `antes` runs first,
// then the service takes the shell's place.
std::unique_ptr<tests::Processo> servicoPeloShell(const tests::PastaTemporaria& pasta, const std::string& antes,
                                                  int& porta) {
  auto p = std::make_unique<tests::Processo>(
      "/bin/sh",
      std::vector<std::string>{"-c", antes + "; exec \"$0\" \"$@\"", GRAVEX_SERVICE, "--listen", "127.0.0.1:0",
                               "--state", (pasta / "estado").string(), "--library", kFakeCompleta},
      std::map<std::string, std::string>{{"GRAVEX_CONF", tests::mapaSimulado(pasta).string()}});
  const std::string url = p->linha();
  const auto doisPontos = url.rfind(':', url.find("/scripts"));
  porta = doisPontos == std::string::npos ? 0 : std::atoi(url.c_str() + doisPontos + 1);
  return p;
}

// A log reader that stops reading (a pipe nobody drains): the access log
// never holds a request, its lost lines are counted in /metrics and said
// once it drains, and SIGTERM still stops the service at once.
TEST(LimitesDoServico, RegistroQueNinguemLeNaoPrendeOServico) {
  tests::PastaTemporaria pasta;
  int tubo[2];
  ASSERT_EQ(pipe(tubo), 0);  // inherited by the service as its standard error
  int porta = 0;
  auto servico = servicoPeloShell(pasta, "exec 2>&" + std::to_string(tubo[1]), porta);
  ASSERT_GT(porta, 0);
  // Lines of ~7 KB each: the pipe is full after a few, the log's queue
  // after some 150.
  const std::string longo = "/" + std::string(7000, 'x');
  Conexao c(porta);
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(c.envia(pedido("GET", longo, "")));
    ASSERT_EQ(statusDe(c.umaResposta(5000ms)), 404) << "request " << i << " got no answer";
  }
  c.envia(pedido("GET", "/metrics", ""));
  const std::string metricas = corpoDe(c.umaResposta(5000ms));
  const auto linha = metricas.find("\ngravex_access_log_dropped_lines_total ");
  ASSERT_NE(linha, std::string::npos) << metricas;
  EXPECT_GT(std::stoul(metricas.substr(linha + 39)), 0u) << metricas.substr(linha, 60);

  // Read at last: the log says what it lost.
  std::string lido;
  std::atomic<bool> disse{false};
  std::thread leitor([&] {
    char bloco[65536];
    for (ssize_t n; (n = read(tubo[0], bloco, sizeof bloco)) > 0;) {
      lido.append(bloco, static_cast<size_t>(n));
      if (lido.find("access-log line") != std::string::npos) disse = true;
    }
  });
  for (int i = 0; i < 250 && !disse; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(disse);
  const auto antes = steady_clock::now();
  EXPECT_EQ(servico->termina(SIGTERM), 0);
  EXPECT_LT(steady_clock::now() - antes, 5s);
  close(tubo[1]);
  leitor.join();
  close(tubo[0]);
}

// The same with nobody ever reading: SIGTERM stops the service anyway.
TEST(LimitesDoServico, RegistroCheioNaoImpedeOSinalDeParar) {
  tests::PastaTemporaria pasta;
  int tubo[2];
  ASSERT_EQ(pipe(tubo), 0);
  int porta = 0;
  auto servico = servicoPeloShell(pasta, "exec 2>&" + std::to_string(tubo[1]), porta);
  ASSERT_GT(porta, 0);
  const std::string longo = "/" + std::string(7000, 'x');
  Conexao c(porta);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(c.envia(pedido("GET", longo, "")));
    ASSERT_EQ(statusDe(c.umaResposta(5000ms)), 404) << "request " << i << " got no answer";
  }
  const auto antes = steady_clock::now();
  EXPECT_EQ(servico->termina(SIGTERM), 0);
  EXPECT_LT(steady_clock::now() - antes, 5s);
  close(tubo[0]);
  close(tubo[1]);
}

// Out of descriptors (ulimit -n 64): the connection cap comes down to what
// the limit allows, and says so, so the clients past it get 503 at once
// rather than wait for nothing.
TEST(LimitesDoServico, PoucosDescritoresBaixamOLimiteDeConexoes) {
  tests::PastaTemporaria pasta;
  int porta = 0;
  auto servico = servicoPeloShell(pasta, "ulimit -n 64", porta);
  ASSERT_GT(porta, 0) << servico->erros();
  std::vector<std::unique_ptr<Conexao>> abertas;
  for (int i = 0; i < 100; ++i) abertas.push_back(std::make_unique<Conexao>(porta));
  Conexao demais(porta);
  const auto antes = steady_clock::now();
  const std::string r = demais.resposta(5000ms);
  EXPECT_EQ(statusDe(r), 503) << r;
  EXPECT_LT(steady_clock::now() - antes, 2s);
  // The ones taken are still served.
  abertas[0]->envia(pedido("GET", kWsdl, "Connection: close\r\n"));
  EXPECT_EQ(statusDe(abertas[0]->resposta()), 200);
  abertas.clear();
  EXPECT_EQ(servico->termina(SIGTERM), 0);
  EXPECT_NE(servico->erros().find("connections at once: the descriptor limit is 64"), std::string::npos)
      << servico->erros();
}

TEST(EnderecosDoServico, CuringaViraOsEnderecosDaMaquinaComLoopbackNoFim) {
  EXPECT_EQ(server::hospedeirosParaClientes("127.0.0.1"), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(server::hospedeirosParaClientes("::1"), std::vector<std::string>{"[::1]"});
  const auto todos = server::hospedeirosParaClientes("0.0.0.0");
  ASSERT_FALSE(todos.empty());
  EXPECT_EQ(std::count(todos.begin(), todos.end(), "0.0.0.0"), 0);
  EXPECT_EQ(todos.back().rfind("127.", 0), 0u) << todos.back();
  for (const auto& h : todos) EXPECT_EQ(h.find(':'), std::string::npos) << h;
}

}  // namespace
