// The weighing records' routes: POST /api/pesagem {"reference": TEXT,
// "port": "COMn" (optional)} takes a stable weight, stores it and answers
// the whole weighing with its "id" only once it is durable; GET
// /api/registros/verificacao checks the whole chain (administrators).
#include <boost/beast/http/verb.hpp>

#include <nlohmann/json.hpp>

#include "platform/Traducao.h"
#include "server/Leituras.h"
#include "server/Pagina.h"
#include "server/PalavraDeConfiguracao.h"
#include "server/Pesagens.h"
#include "server/Rotas.h"

namespace server {

namespace {

using verbo = boost::beast::http::verb;

// Limit on the reference in bytes of its UTF-8 text. Longer references are refused with 400, and
// so are empty ones.
constexpr std::size_t kMaiorReferencia = 256;

// Every route of this file counts under the label "records", and its errors take the API's JSON
// form (pagina::erroDaApi) instead of the route's default.
Rota rotaJson(std::vector<verbo> metodos, Chamada chamada) {
  Rota rota("records", std::move(metodos), std::move(chamada));
  rota.erro = pagina::erroDaApi;
  return rota;
}

// Exact text match against "COM" plus each number that leituras.portas() gives. With ports {3, 7},
// "COM3" and "COM7" match, but "COM03" and "com3" do not.
bool lidaPeloServico(ContextoDasRotas& c, const std::string& porta) {
  for (const int p : c.leituras.portas())
    if (porta == "COM" + std::to_string(p)) return true;
  return false;
}

// Wraps a Pesagens operation as a deferred answer with no delay. When Pesagens concludes with a
// status and a body, that pair becomes a JSON answer and is handed to the connection's conclusion.
RespostaHttp adiada(std::function<void(Pesagens::Conclusao)> inicia) {
  return RespostaAdiada{{}, [inicia = std::move(inicia)](ConclusaoHttp conclui) {
                          inicia([conclui](int status, std::string corpo) {
                            conclui(pagina::respostaJson(status, std::move(corpo)));
                          });
                        }};
}

}  // namespace

Rota rotaPesagem(ContextoDasRotas& c) {
  return rotaJson({verbo::post}, Chamada([&c](PedidoHttp& pedido) -> RespostaHttp {
                    // Parsing without exceptions: an invalid body yields a discarded value, which
                    // is not an object, so it falls into the 400 below.
                    const auto j = nlohmann::json::parse(pedido.corpo, nullptr, false);
                    if (!j.is_object() || !j.contains("reference") || !j["reference"].is_string() ||
                        j["reference"].get_ref<const std::string&>().empty() ||
                        j["reference"].get_ref<const std::string&>().size() > kMaiorReferencia ||
                        (j.contains("port") && !j["port"].is_string()))
                      return pagina::erroJson(400, _(R"(The request is {"reference": "TEXT", "port": "COMn"})"));
                    // Checked after validation, so a malformed body gets 400 even on a service
                    // without records.
                    if (!c.pesagens) return pagina::erroJson(503, _("No weighing records on this service"));
                    std::string porta = j.value("port", "");
                    // The configured port's scale reads under the empty key;
                    // another port only when --scales reads it.
                    if (porta == c.palavra.porta()) porta.clear();
                    // A named port passes if it already has a latest reading or is one of the
                    // service's ports. The check never runs for the empty key, which stands for
                    // the configured port.
                    if (!porta.empty() && !c.leituras.ultima(porta) && !lidaPeloServico(c, porta))
                      return pagina::erroJson(
                          404, platform::formata(_("%s is neither the configured port nor one of --scales"), porta));
                    std::string referencia = j["reference"].get<std::string>();
                    // The user and the reference are captured by value, since the deferred start
                    // runs after the handler returns. The answer goes out only when pesa calls
                    // `conclui`.
                    return adiada([&c, porta, referencia, usuario = pedido.usuario](Pesagens::Conclusao conclui) {
                      c.pesagens->pesa(porta, usuario, referencia, std::move(conclui));
                    });
                  }));
}

Rota rotaVerificacao(ContextoDasRotas& c) {
  return rotaJson({verbo::get}, Chamada(
                                    [&c](PedidoHttp&) -> RespostaHttp {
                                      // Records are checked only after the Administrador role set
                                      // below has been granted.
                                      if (!c.pesagens) return pagina::erroJson(503, _("No weighing records on this service"));
                                      return adiada([&c](Pesagens::Conclusao conclui) {
                                        c.pesagens->verifica(std::move(conclui));
                                      });
                                    },
                                    Papel::Administrador));
}

// The word is read after the change and logged as "before -> after", e.g. "5 -> 12". Without
// records nothing is logged.
void auditaPalavra(ContextoDasRotas& c, int32_t antes, const std::string& usuario) {
  const int32_t agora = c.palavra.configuracao();
  if (c.pesagens) c.pesagens->audita("config-word", std::to_string(antes) + " -> " + std::to_string(agora), usuario);
}

void auditaComando(ContextoDasRotas& c, scale::ComandoDeBalanca comando, const std::string& porta,
                   const std::string& usuario) {
  // Tara is logged as "tare"; any other command is logged as "zero".
  if (c.pesagens)
    c.pesagens->audita(comando == scale::ComandoDeBalanca::Tara ? "tare" : "zero", porta, usuario);
}

}  // namespace server
