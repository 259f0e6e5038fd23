// The live page: the scale in any browser, served beside IBalanca. Its files
// are compiled into the program (from server/pagina/), and everything it
// asks for goes through the same service, state file and reading thread as
// the SOAP clients.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/Acesso.h"
#include "server/Http.h"
#include "server/Leituras.h"
#include "server/PalavraDeConfiguracao.h"
#include "server/modbus/FonteDeLeituras.h"

namespace server::pagina {

// The path whose POST changes the configuration word.
inline constexpr std::string_view kCaminhoConfiguracao = "/api/configuracao";
// The paths whose POST, {"port": "COM1"}, tares or zeroes a scale.
inline constexpr std::string_view kCaminhoTara = "/api/tara";
inline constexpr std::string_view kCaminhoZero = "/api/zero";

// A POST that changes the scale or its word: the word, tare or zero. The
// access rules decide it as AlteraConfiguracao, and the page words their
// refusal itself.
bool alteraBalanca(const PedidoHttp& pedido);

struct RespostaPagina {
  int status = 200;
  std::string_view tipo;
  std::string corpo;
  std::string extra;  // further header lines, each ending in CRLF
};

// What the route does with a request for the page.
enum class Forma {
  Nenhuma,  // not a page path
  Pronta,   // `resposta` answers it
  Leitura,  // one reading on the scale's thread, then respostaDaLeitura()
  Eventos,  // the answer's head, then the event stream
  Comando,  // `comando` sent to the scale of COM`porta`, then respostaDoComando()
};

struct Atendimento {
  Forma forma = Forma::Nenhuma;
  RespostaPagina resposta;
  int porta = 0;
  modbus::Comando comando = modbus::Comando::Tara;
};

// The paths the page answers, its files and its API.
std::vector<std::string_view> caminhos();

// Answers a request for one of the page's paths.
// `alteracao`: what the service's access rules say about the one asking
// changing the word (who reaches a route at all was decided before); the
// page only puts it in words, a refusal's reason too. `comandos`: who sends
// tare and zero to the scales, and which have them; null: none has.
Atendimento atende(PalavraDeConfiguracao& servico, const PedidoHttp& pedido, std::chrono::milliseconds intervalo,
                   const Decisao& alteracao, const modbus::FonteDeLeituras* comandos);

// The answer to a tare or zero once the scale took it or not.
RespostaPagina respostaDoComando(int porta, modbus::Comando comando, bool feito);

// One reading as /api/leitura answers it and as one server-sent event: the
// shape every program shares (service/Leitura.h).
RespostaPagina respostaDaLeitura(const LeituraTomada& leitura);
std::string eventoDaLeitura(const LeituraTomada& leitura);

// The head of the event stream, with its retry delay for the browser and a
// first heartbeat, which names the interval.
std::string cabecaDosEventos(std::chrono::milliseconds intervalo);
// The heartbeat the stream carries when no reading came for an interval:
// an event "heartbeat", {"interval": ms}. A watcher that sees nothing for
// three intervals knows the connection is lost.
std::string pulsoDosEventos(std::chrono::milliseconds intervalo);

// The header lines every page answer carries: the content security policy
// and no sniffing.
extern const std::string_view kCabecalhosSeguros;

}  // namespace server::pagina
