// GET /api/balancas: the scales of --scales with their latest reading (none
// without --scales: the page then shows no cards).
#include <boost/beast/http/verb.hpp>

#include <nlohmann/json.hpp>

#include "platform/Visivel.h"
#include "server/Leituras.h"
#include "server/Pagina.h"
#include "server/Rotas.h"

namespace server {

Rota rotaBalancas(ContextoDasRotas& c) {
  using verbo = boost::beast::http::verb;
  Rota rota("other", {verbo::get, verbo::head}, Chamada([&c](PedidoHttp&) -> RespostaHttp {
             auto corpo = nlohmann::json::array();
             for (const int porta : c.leituras.portas()) {
               const auto nome = "COM" + std::to_string(porta);
               const auto l = c.leituras.ultima(nome);
               corpo.push_back({{"port", nome},
                                {"reading", l ? nlohmann::json::parse(pagina::jsonDaLeitura(*l)) : nlohmann::json(nullptr)}});
             }
             // nlohmann writes the readings' texts raw again: escaped as the reading's own JSON writes them.
             return pagina::respostaJson(200, platform::jsonVisivel(nlohmann::json{{"scales", corpo}}.dump()));
           }));
  rota.erro = pagina::erroDaApi;
  return rota;
}

}  // namespace server
