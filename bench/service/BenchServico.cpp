// Prints the service client's figures, all measured in one run:
//   1. one LeConfiguracao round trip through THTTPRIO against a loopback
//      server, median, beside the same request bytes posted by a bare libcurl
//      loop on the same server, and their ratio;
//   2. connections opened by 1,000 sequential calls (client and server side);
//   3. building one request and reading one answer, in microseconds;
//   4. the client's resident memory for answers at the 1 MiB cap, the server
//      in a child process so that only the client's memory counts.
// Usage: bench_servico [rounds]   (default 2000 calls per side)
#include <curl/curl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "service/IBalanca.h"
#include "service/MensagemSoap.h"
#include "tests/support/ServidorSoapTeste.h"
#include "service/THTTPRIO.h"

namespace {

using Relogio = std::chrono::steady_clock;

double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double Micros(F&& f) {
  auto t0 = Relogio::now();
  f();
  return std::chrono::duration<double, std::micro>(Relogio::now() - t0).count();
}

size_t Guarda(char*, size_t t, size_t n, void* u) {
  static_cast<std::string*>(u)->append(static_cast<size_t>(t * n), '\0');
  return t * n;
}

// The bare loop: one kept easy handle, the same request line, headers and body.
class CurlPuro {
 public:
  CurlPuro(const std::string& url, const std::string& corpo) : corpo_(corpo) {
    h_ = curl_easy_init();
    for (const char* c : {"Accept: text/xml", "SOAPAction: \"urn:Balanca-IBalanca#LeConfiguracao\"",
                          "Content-Type: text/xml", "Connection: Keep-Alive", "Expect:"})
      cab_ = curl_slist_append(cab_, c);
    curl_easy_setopt(h_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(h_, CURLOPT_USERAGENT, "Borland SOAP 1.1");
    curl_easy_setopt(h_, CURLOPT_HTTPHEADER, cab_);
    curl_easy_setopt(h_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corpo_.size()));
    curl_easy_setopt(h_, CURLOPT_POSTFIELDS, corpo_.data());
    curl_easy_setopt(h_, CURLOPT_WRITEFUNCTION, &Guarda);
    curl_easy_setopt(h_, CURLOPT_WRITEDATA, &resposta_);
  }
  ~CurlPuro() {
    curl_easy_cleanup(h_);
    curl_slist_free_all(cab_);
  }
  void chama() {
    resposta_.clear();
    if (curl_easy_perform(h_) != CURLE_OK) std::abort();
  }

 private:
  std::string corpo_, resposta_;
  CURL* h_ = nullptr;
  curl_slist* cab_ = nullptr;
};

// VmRSS or VmHWM of this process, in KiB.
long MemoriaKiB(const std::string& campo) {
  std::ifstream status("/proc/self/status");
  std::string linha;
  while (std::getline(status, linha))
    if (linha.starts_with(campo + ":")) return std::atol(linha.c_str() + campo.size() + 1);
  return -1;
}

// 4. Made before any thread exists, so that the child may run a server.
void MemoriaNoLimite() {
  int canal[2];
  if (pipe(canal) != 0) std::abort();
  const std::size_t limite = service::LimitesDeEspera{}.corpoMaximo;
  const pid_t filho = fork();
  if (filho == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the bench
    close(canal[0]);
    {
      tests::ServidorSoapTeste servidor(/*gravaBruto=*/false);
      // The largest answer under the cap, and one of twice the cap.
      const std::string vazio = tests::ServidorSoapTeste::RespostaTexto("Gravex", "");
      servidor.Roteiro("Gravex", {.corpo = tests::ServidorSoapTeste::RespostaTexto(
                                      "Gravex", std::string(limite - vazio.size(), '9'))});
      servidor.Roteiro("LeConfiguracao", {.corpo = tests::ServidorSoapTeste::RespostaTexto(
                                              "LeConfiguracao", std::string(2 * limite, '9'))});
      const int porta = servidor.Porta();
      if (write(canal[1], &porta, sizeof porta) != sizeof porta) _exit(1);
      pause();  // until the parent ends it
    }
    _exit(0);
  }
  close(canal[1]);
  NS_IBalanca::registraIBalanca();
  int porta = 0;
  if (read(canal[0], &porta, sizeof porta) != sizeof porta) std::abort();
  {
    const long antes = MemoriaKiB("VmHWM");
    service::THTTPRIO rio;
    rio.defineUrl("http://127.0.0.1:" + std::to_string(porta) + "/scripts/merak.exe/soap/IBalanca");
    service::ReferenciaContada<NS_IBalanca::IBalanca> balanca;
    if (rio.QueryInterface(balanca) != service::S_OK) std::abort();
    std::size_t lido = 0;
    for (int i = 0; i < 20; ++i) lido = balanca->Gravex().size();
    const long depois = MemoriaKiB("VmHWM");
    int recusadas = 0;
    for (int i = 0; i < 20; ++i) {
      try {
        balanca->LeConfiguracao();
      } catch (const std::exception&) {
        ++recusadas;
      }
    }
    std::printf("Answers at the %zu KiB cap: 20 calls of %zu bytes raise the client's peak resident memory by %ld KiB "
                "(now %ld KiB); 20 answers of twice the cap refused: %d, peak after them +%ld KiB\n",
                limite >> 10, lido, depois - antes, MemoriaKiB("VmRSS"), recusadas, MemoriaKiB("VmHWM") - depois);
    balanca.reset();
  }
  kill(filho, SIGTERM);
  waitpid(filho, nullptr, 0);
  close(canal[0]);
}

}  // namespace

int main(int argc, char** argv) {
  const int rodadas = argc > 1 ? std::atoi(argv[1]) : 2000;
  MemoriaNoLimite();
  NS_IBalanca::registraIBalanca();
  tests::ServidorSoapTeste servidor(/*gravaBruto=*/false);
  servidor.DefineConfiguracao(41);

  service::THTTPRIO rio;
  rio.defineUrl(servidor.Url());
  service::ReferenciaContada<NS_IBalanca::IBalanca> balanca;
  if (rio.QueryInterface(balanca) != service::S_OK) return 1;
  const auto& leConfiguracao = NS_IBalanca::infoDeTipoIBalanca().operacoes[0];
  const std::string requisicao = service::escreveRequisicao(std::string(NS_IBalanca::kEspacoDeNomes), leConfiguracao, {});
  CurlPuro puro(servidor.Url(), requisicao);

  // 1. Calls interleaved one by one, first one side then the other, so both
  //    see the same machine load.
  for (int i = 0; i < 200; ++i) {
    balanca->LeConfiguracao();
    puro.chama();
  }
  std::vector<double> cliente, bare;
  for (int i = 0; i < rodadas; ++i) {
    if (i % 2) bare.push_back(Micros([&] { puro.chama(); }));
    cliente.push_back(Micros([&] { balanca->LeConfiguracao(); }));
    if (i % 2 == 0) bare.push_back(Micros([&] { puro.chama(); }));
  }
  const double mCliente = Mediana(cliente), mPuro = Mediana(bare);
  std::printf("LeConfiguracao round trip, median of %zu: THTTPRIO %.1f us, bare libcurl %.1f us, ratio %.3f (goal <= 1.15)\n",
              cliente.size(), mCliente, mPuro, mCliente / mPuro);

  // 2. A fresh proxy, 1,000 calls in a row.
  {
    const int antes = servidor.ConexoesAceitas();
    service::THTTPRIO novo;
    novo.defineUrl(servidor.Url());
    service::ReferenciaContada<NS_IBalanca::IBalanca> b;
    if (novo.QueryInterface(b) != service::S_OK) return 1;
    for (int i = 0; i < 1000; ++i) b->LeConfiguracao();
    std::printf("1,000 sequential calls: connections opened %llu by the client, %d accepted by the server (goal 1)\n",
                static_cast<unsigned long long>(novo.conexoesAbertas()), servidor.ConexoesAceitas() - antes);
  }

  // 3. The message work alone, no network.
  const std::string resposta = tests::ServidorSoapTeste::RespostaInteiro("LeConfiguracao", 41);
  std::vector<double> escrita, leitura;
  for (int i = 0; i < 20000; ++i) {
    escrita.push_back(Micros([&] { (void)service::escreveRequisicao(std::string(NS_IBalanca::kEspacoDeNomes), leConfiguracao, {}); }));
    leitura.push_back(Micros([&] { (void)service::leResposta(resposta, leConfiguracao); }));
  }
  std::printf("Building one request: %.2f us; reading one answer: %.2f us (medians of 20000)\n", Mediana(escrita),
              Mediana(leitura));
  balanca.reset();
  return 0;
}
