// The live page: the scale in any browser, served beside IBalanca. Its files
// are compiled into the program (from server/pagina/), and everything it
// asks for goes through the same service, state file and reading thread as
// the SOAP clients.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/Acesso.h"
#include "server/LeitorPedido.h"
#include "server/Servico.h"

namespace server::pagina {

// The path whose POST changes the configuration word.
inline constexpr std::string_view kCaminhoConfiguracao = "/api/configuracao";

struct RespostaPagina {
  int status = 200;
  std::string_view tipo;
  std::string corpo;
  std::string extra;  // further header lines, each ending in CRLF
};

// What the connection does with a request for a page route.
enum class Rota {
  Nenhuma,  // not a page route
  Pronta,   // `resposta` answers it
  Leitura,  // one reading on the scale's thread, then respostaDaLeitura()
  Eventos,  // the answer's head, then the event stream
};

struct Decisao {
  Rota rota = Rota::Nenhuma;
  RespostaPagina resposta;
};

// Decides a request for `caminho` (the target without its query).
// `alteracao`: what the service's access rules say about the one asking
// changing the word (who reaches a route at all was decided before); the
// page only puts it in words, a refusal's reason too.
Decisao decide(ServicoBalanca& servico, const LeitorPedido& pedido, std::string_view caminho,
               std::chrono::milliseconds intervalo, const server::Decisao& alteracao);

// One reading of the scale, as JSON: {"peso":...} or {"falha":...}, with
// the server's time of the reading in milliseconds since the epoch and a
// sequence number shared by every watcher.
std::string leituraJson(ServicoBalanca& servico);
RespostaPagina respostaDaLeitura(ServicoBalanca& servico);
// The same reading as one server-sent event.
std::string eventoDaLeitura(ServicoBalanca& servico);

// The head of the event stream, with its retry delay for the browser.
std::string cabecaDosEventos();

// The header lines every page answer carries: the content security policy
// and no sniffing.
extern const std::string_view kCabecalhosSeguros;

// A JSON string, quotes included.
std::string textoJson(std::string_view utf8);

}  // namespace server::pagina
