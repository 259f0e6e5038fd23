// Several scales (--scales) on the page's paths: GET /api/balancas lists
// them with their latest reading (none without --scales); GET /events streams every reading of
// every scale, /events?port=COM1 those of one.
#include <boost/beast/http/verb.hpp>

#include <nlohmann/json.hpp>

#include "server/Pagina.h"
#include "server/Porteiro.h"
#include "server/Rotas.h"
#include "server/VariasBalancas.h"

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
  r.corpo = std::move(corpo);
  r.extra = "Cache-Control: no-store\r\n" + std::string(pagina::kCabecalhosSeguros);
  return r;
}

// Empty without --scales: the page then shows no cards.
RespostaHttp lista(const balancas::Balancas* b) {
  auto corpo = nlohmann::json::array();
  if (b)
    for (int porta : b->portas()) {
      const auto l = b->ultimaDe(porta);
      corpo.push_back({{"port", "COM" + std::to_string(porta)},
                       {"reading", l ? nlohmann::json::parse(mensagemDaBalanca(*l)) : nlohmann::json(nullptr)}});
    }
  return json(200, nlohmann::json{{"scales", corpo}}.dump());
}

RespostaHttp eventos(balancas::Balancas& b, int porta, std::chrono::milliseconds intervalo) {
  return RespostaEmFluxo{pagina::cabecaDosEventos(intervalo), pagina::pulsoDosEventos(intervalo), intervalo,
                         [&b, porta](RespostaEmFluxo::Entrega entrega) -> std::shared_ptr<void> {
                           const uint64_t chave = b.inscreve([porta, entrega](const balancas::LeituraDeBalanca& l) {
                             if (porta == 0 || l.porta == porta)
                               entrega(std::make_shared<const std::string>("data: " + mensagemDaBalanca(l) + "\n\n"));
                           });
                           return {static_cast<void*>(&b), [&b, chave](void*) { b.cancela(chave); }};
                         }};
}

}  // namespace

Rota rotaBalancas(ContextoDasRotas& c) {
  return {"other", [&c](PedidoHttp& pedido) -> RespostaHttp {
            return c.porteiro.decide(pedido, std::nullopt, [&c, &pedido](const Decisao& d) -> RespostaHttp {
              if (d.veredito == Veredito::PedeCredenciais) return respostaDeErro(401, kDesafio);
              if (d.veredito == Veredito::Nega) return respostaDeErro(403);
              if (pedido.verbo != verbo::get && pedido.verbo != verbo::head) return respostaDeErro(405, "Allow: GET, HEAD\r\n");
              if (pedido.caminho == "/api/balancas") return lista(c.balancas);
              auto& b = *c.balancas;
              int porta = 0;
              if (const auto nome = parametro(pedido.alvo, "port")) {
                const auto portas = b.portas();
                const auto achada = std::find_if(portas.begin(), portas.end(),
                                                 [&](int p) { return *nome == "COM" + std::to_string(p); });
                if (achada == portas.end()) return json(404, R"({"error":"Porta fora de --scales"})");
                porta = *achada;
              }
              return eventos(b, porta, c.intervaloEventos);
            });
          }};
}

}  // namespace server
