// A scripted IBalanca service on 127.0.0.1 for the tests: a real HTTP server
// (cpp-httplib) at an ephemeral port, fronted by a small relay that records
// every request byte for byte and counts the connections clients open.
//
// Without a script it behaves as a working service: LeConfiguracao answers
// the kept word, AlteraConfiguracao replaces it, Gravex answers the kept
// weight text. A script replaces the answer of one operation, for every call
// (Roteiro) or for the next call only (Proxima).
//
//   tests::ServidorSoapTeste servidor;
//   servidor.Roteiro("Gravex", {.status = 500, .corpo = tests::ServidorSoapTeste::Falha("Sem balança")});
//   rio->defineUrl(servidor.Url());
//   ... servidor.Requisicoes().back().bruta, servidor.ConexoesAceitas()
//
// The constructor sets no_proxy=* for the process, so that libcurl never
// sends loopback requests to a proxy named in the environment.
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tests {

struct Resposta {
  enum class Modo {
    Normal,             // status, Content-Type and body as given
    Silencio,           // reads the request and never answers
    CabecalhoSemCorpo,  // status and headers (Content-Length of the body), then nothing
    Fragmentado,        // the body in chunked transfer coding, with no Content-Length
    GotaAGota,          // Content-Length, then one body byte every 100 ms until the end or the server ends
  };
  int status = 200;
  std::string corpo;
  std::string tipo = "text/xml; charset=utf-8";
  Modo modo = Modo::Normal;
};

struct RequisicaoGravada {
  std::string bruta;     // request line, headers and body as received (empty without the relay)
  std::string metodo;
  std::string alvo;      // path and query
  // Every request is recorded, GET included (nothing should ever fetch).
  std::string operacao;  // from SOAPAction, after '#'
  std::string corpo;
  httplib::Headers cabecalhos;
};

// A loopback port where nothing listens: one the system just handed out and
// took back.
int PortaFechada();

class ServidorSoapTeste {
 public:
  // gravaBruto = false leaves out the relay (for figures: one hop less).
  explicit ServidorSoapTeste(bool gravaBruto = true);
  ~ServidorSoapTeste();
  ServidorSoapTeste(const ServidorSoapTeste&) = delete;
  ServidorSoapTeste& operator=(const ServidorSoapTeste&) = delete;

  int Porta() const { return portaPublica_; }
  std::string Url(const std::string& caminho = "/scripts/merak.exe/soap/IBalanca") const;

  void Roteiro(const std::string& operacao, Resposta resposta);
  void Proxima(const std::string& operacao, Resposta resposta);
  void LimpaRoteiros();
  // Runs on the server's thread for every request, with the operation's
  // name, while the client waits for the answer.
  void AoAtender(std::function<void(const std::string& operacao)> gancho);

  // The working service's state.
  void DefineConfiguracao(int32_t palavra);
  int32_t Configuracao() const;
  void DefinePeso(const std::string& peso);

  std::vector<RequisicaoGravada> Requisicoes() const;
  int Chamadas(const std::string& operacao) const;
  int ConexoesAceitas() const { return conexoes_.load(); }
  // Closes every open client connection from the server's side, as a service
  // that drops idle connections does (needs the relay).
  void FechaConexoes();

  // Answer bodies in the form a section-5 RPC SOAP server writes them.
  static std::string Envelope(const std::string& conteudoDoBody);
  static std::string RespostaDe(const std::string& operacao, const std::string& filhos);
  static std::string RespostaInteiro(const std::string& operacao, int32_t valor);
  static std::string RespostaTexto(const std::string& operacao, const std::string& texto);
  static std::string Falha(const std::string& faultstring,
                           const std::string& faultcode = "SOAP-ENV:Server");

 private:
  class Rele;
  void Atende(const httplib::Request& req, httplib::Response& res);
  Resposta RespostaPara(const std::string& operacao, const std::string& corpo);
  void EsperaFim();

  httplib::Server http_;
  std::thread escuta_;
  int portaInterna_ = 0;
  int portaPublica_ = 0;
  std::unique_ptr<Rele> rele_;
  std::atomic<int> conexoes_{0};

  mutable std::mutex guarda_;
  std::condition_variable fim_;
  bool encerrando_ = false;
  std::function<void(const std::string&)> aoAtender_;
  std::map<std::string, Resposta> roteiros_;
  std::map<std::string, std::deque<Resposta>> proximas_;
  std::vector<RequisicaoGravada> requisicoes_;
  int32_t configuracao_ = 0;
  std::string peso_ = "12,345";
};

}  // namespace tests
