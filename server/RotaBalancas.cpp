// GET /api/balancas: the scales of --scales with their latest reading (none
// without --scales: the page then shows no cards), and what each card needs
// beside it: the device behind the port, for the advice of an unplugged
// scale, and whether its protocol has tare and zero.
#include <boost/beast/http/verb.hpp>

#include <nlohmann/json.hpp>

#include "gravexlib/Mapeamento.h"
#include "platform/Visivel.h"
#include "server/Leituras.h"
#include "server/Pagina.h"
#include "server/Rotas.h"

namespace server {

namespace {

// The device or address the mapping puts behind the port; null for the
// simulated scale. Whatever stands before an '@' (a user, a password) is
// left out.
nlohmann::ordered_json dispositivoDe(const std::string& porta) {
  const auto destino = gravexlib::resolve(*gravexlib::mapeamentoAtual(), porta);
  if (!destino || destino->simulada) return nullptr;
  std::string d = destino->dispositivo;
  if (const auto arroba = d.rfind('@'); arroba != std::string::npos) {
    const auto esquema = d.find("://");
    d.erase(esquema == std::string::npos ? 0 : esquema + 3, arroba + 1 - (esquema == std::string::npos ? 0 : esquema + 3));
  }
  return d;
}

}  // namespace

Rota rotaBalancas(ContextoDasRotas& c) {
  using verbo = boost::beast::http::verb;
  Rota rota("other", {verbo::get, verbo::head}, Chamada([&c](PedidoHttp&) -> RespostaHttp {
             auto corpo = nlohmann::ordered_json::array();
             for (const int porta : c.leituras.portas()) {
               const auto nome = "COM" + std::to_string(porta);
               const auto l = c.leituras.ultima(nome);
               // The reading's keys in the order this answer always gave them.
               const auto leitura = l ? nlohmann::ordered_json::parse(nlohmann::json::parse(pagina::jsonDaLeitura(*l)).dump())
                                      : nlohmann::ordered_json(nullptr);
               const auto tem = [&](modbus::Comando q) { return c.comandos != nullptr && c.comandos->temComando(porta, q); };
               corpo.push_back({{"port", nome},
                                {"reading", leitura},
                                {"device", dispositivoDe(nome)},
                                {"commands", {{"tare", tem(modbus::Comando::Tara)}, {"zero", tem(modbus::Comando::Zero)}}}});
             }
             // nlohmann writes the readings' texts raw again: escaped as the reading's own JSON writes them.
             return pagina::respostaJson(200, platform::jsonVisivel(nlohmann::ordered_json{{"scales", corpo}}.dump()));
           }));
  rota.erro = pagina::erroDaApi;
  return rota;
}

}  // namespace server
