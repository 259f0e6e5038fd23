// The HTTP side of the service: IBalanca's endpoint and its WSDL on
// cpp-httplib, with the limits that keep one bad client from hurting others.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "Servico.h"

namespace httplib {
class Server;
}

namespace servidor {

struct LimitesHttp {
  // How long a client may take to send its request or take the answer.
  std::chrono::seconds prazo{10};
  // Requests larger than this are refused with 413.
  size_t maiorPedido = 64 * 1024;
  // Connections served at once; more wait for a free worker.
  size_t trabalhadores = 32;
};

class ServidorBalanca {
 public:
  ServidorBalanca(ServicoBalanca& servico, LimitesHttp limites);
  ~ServidorBalanca();

  // Binds `host`:`porta` (0: any free port) and gives back the port bound.
  // Throws plataforma::Falha when the address cannot be bound.
  int liga(const std::string& host, int porta);

  // Serves until para(); false when serving could not start.
  bool escuta();
  void para();
  bool rodando() const;

 private:
  void configura();

  ServicoBalanca& servico_;
  LimitesHttp limites_;
  std::unique_ptr<httplib::Server> http_;
  // "host:port" for the WSDL's address when a request's Host is unusable.
  std::string hospedeiroPadrao_;
};

// One access-log line: when, who, what, outcome, SOAP operation, duration.
// Control characters and quotes in the request line are escaped, so a
// client cannot forge log lines.
std::string linhaDeAcesso(std::string_view cliente, std::string_view metodo, std::string_view caminho,
                          std::string_view versao, int status, size_t bytes, std::string_view operacao,
                          std::chrono::system_clock::time_point quando,
                          std::optional<std::chrono::microseconds> duracao);

}  // namespace servidor
