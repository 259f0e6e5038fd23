// The live page: the scale in any browser, served beside IBalanca. What its
// routes (RotaPagina.cpp, RotaBalancas.cpp, RotaEventos.cpp) share: its
// files, compiled into the program from server/pagina/, the headers every
// answer of it carries, its JSON answers and the event stream's text.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "server/Http.h"

namespace server {
struct LeituraTomada;
}

namespace server::pagina {

// One of the page's files: its path is its name ("/app.js"), the index's
// "/".
struct Arquivo {
  std::string_view caminho, tipo, conteudo;
};
const std::vector<Arquivo>& arquivos();

// The header lines every page answer carries: the content security policy
// and no sniffing.
extern const std::string_view kCabecalhosSeguros;

// A JSON answer of the page's API, never cached.
RespostaPronta respostaJson(int status, std::string corpo, std::string_view extra = {});
// An error of the API, {"error": texto}.
RespostaPronta erroJson(int status, std::string_view texto, std::string_view extra = {});
// How the API's routes word the opening's refusals (Rota::erro).
RespostaPronta erroDaApi(int status, std::string_view extra);

// One reading as /api/leitura answers it and as one server-sent event: the
// shape every program shares (service/Leitura.h).
std::string jsonDaLeitura(const LeituraTomada& leitura);
std::string eventoDaLeitura(const LeituraTomada& leitura);

// The head of the event stream, with its retry delay for the browser and a
// first heartbeat, which names the interval.
std::string cabecaDosEventos(std::chrono::milliseconds intervalo);
// The heartbeat the stream carries when no reading came for an interval:
// an event "heartbeat", {"interval": ms}. A watcher that sees nothing for
// three intervals knows the connection is lost.
std::string pulsoDosEventos(std::chrono::milliseconds intervalo);

}  // namespace server::pagina
