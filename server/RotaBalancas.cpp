// Several scales (--scales) on the page's paths: GET /api/balancas lists
// them with their latest reading (none without --scales); GET /events streams every reading of
// every scale, /events?port=COM1 those of one.
#include <boost/beast/http/verb.hpp>

#include <nlohmann/json.hpp>

#include "platform/Visivel.h"
#include "server/Pagina.h"
#include "server/Porteiro.h"
#include "server/Rotas.h"
#include "server/Leituras.h"
#include "service/Leitura.h"

namespace server {

namespace {

using verbo = boost::beast::http::verb;

// The value of `nome` in the request's query; nothing when absent.
std::optional<std::string_view> parametro(std::string_view alvo, std::string_view nome) {
  const auto q = alvo.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view resto = alvo.substr(q + 1);
  while (!resto.empty()) {
    const auto e = resto.find('&');
    const auto par = resto.substr(0, e);
    if (par.substr(0, nome.size()) == nome && par.size() > nome.size() && par[nome.size()] == '=')
      return par.substr(nome.size() + 1);
    if (e == std::string_view::npos) break;
    resto = resto.substr(e + 1);
  }
  return std::nullopt;
}

RespostaPronta json(int status, std::string corpo) {
  RespostaPronta r;
  r.status = status;
  r.tipo = "application/json; charset=utf-8";
  r.corpo = platform::jsonVisivel(std::move(corpo));  // readings' texts as the reading's own JSON writes them
  r.extra = "Cache-Control: no-store\r\n" + std::string(pagina::kCabecalhosSeguros);
  return r;
}

// Empty without --scales: the page then shows no cards.
RespostaHttp lista(const Leituras& leituras) {
  auto corpo = nlohmann::json::array();
  for (const int porta : leituras.portas()) {
    const auto nome = "COM" + std::to_string(porta);
    const auto l = leituras.ultima(nome);
    corpo.push_back({{"port", nome},
                     {"reading", l ? nlohmann::json::parse(service::textoDaLeitura(formaComum(*l)))
                                   : nlohmann::json(nullptr)}});
  }
  return json(200, nlohmann::json{{"scales", corpo}}.dump());
}

// Every reading of the scales asked for, as each is read: one watcher of
// each scale's beat while the handle lives.
RespostaHttp eventos(Leituras& leituras, std::vector<int> portas, std::chrono::milliseconds intervalo) {
  return RespostaEmFluxo{pagina::cabecaDosEventos(intervalo), pagina::pulsoDosEventos(intervalo), intervalo,
                         [&leituras, portas, intervalo](RespostaEmFluxo::Entrega entrega) -> std::shared_ptr<void> {
                           auto inscricoes = std::make_shared<std::vector<uint64_t>>();
                           for (const int porta : portas)
                             if (const auto i = leituras.inscreve(
                                     intervalo,
                                     [entrega](std::shared_ptr<const LeituraTomada> l) {
                                       entrega(std::make_shared<const std::string>(pagina::eventoDaLeitura(*l)));
                                     },
                                     "COM" + std::to_string(porta)))
                               inscricoes->push_back(i);
                           if (inscricoes->empty()) return nullptr;  // stopping
                           return {inscricoes.get(), [&leituras, inscricoes](void*) {
                                     for (const uint64_t i : *inscricoes) leituras.cancela(i);
                                   }};
                         }};
}

}  // namespace

Rota rotaBalancas(ContextoDasRotas& c) {
  return {"other", [&c](PedidoHttp& pedido) -> RespostaHttp {
            return c.porteiro.decide(pedido, std::nullopt, [&c, &pedido](const Decisao& d) -> RespostaHttp {
              if (d.veredito == Veredito::PedeCredenciais) return respostaDeErro(401, kDesafio);
              if (d.veredito == Veredito::Nega) return respostaDeErro(403);
              if (pedido.verbo != verbo::get && pedido.verbo != verbo::head) return respostaDeErro(405, "Allow: GET, HEAD\r\n");
              if (pedido.caminho == "/api/balancas") return lista(c.leituras);
              auto portas = c.leituras.portas();
              if (const auto nome = parametro(pedido.alvo, "port")) {
                const auto achada = std::find_if(portas.begin(), portas.end(),
                                                 [&](int p) { return *nome == "COM" + std::to_string(p); });
                if (achada == portas.end()) return json(404, R"({"error":"Porta fora de --scales"})");
                portas = {*achada};
              }
              return eventos(c.leituras, std::move(portas), c.intervaloEventos);
            });
          }};
}

}  // namespace server
