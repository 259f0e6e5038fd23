#include "server/Pagina.h"

#include <nlohmann/json.hpp>

#include "server/Acesso.h"
#include "server/Leituras.h"
#include "service/Leitura.h"

namespace server::pagina {

const std::string_view kCabecalhosSeguros =
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n";

namespace {

constexpr std::string_view kSemCache = "Cache-Control: no-store\r\n";

}  // namespace

RespostaPronta respostaJson(int status, std::string corpo, std::string_view extra) {
  RespostaPronta r;
  r.status = status;
  r.tipo = "application/json; charset=utf-8";
  r.corpo = std::move(corpo);
  r.extra = std::string(kSemCache) + std::string(extra) + std::string(kCabecalhosSeguros);
  return r;
}

RespostaPronta erroJson(int status, std::string_view texto, std::string_view extra) {
  return respostaJson(status, nlohmann::ordered_json{{"error", texto}}.dump(), extra);
}

RespostaPronta erroDaApi(int status, std::string_view extra) {
  return erroJson(status, status == 405 ? "Método não permitido" : kAcessoNegado, extra);
}

std::string jsonDaLeitura(const LeituraTomada& leitura) { return service::textoDaLeitura(formaComum(leitura)); }

std::string eventoDaLeitura(const LeituraTomada& leitura) { return "data: " + jsonDaLeitura(leitura) + "\n\n"; }

std::string pulsoDosEventos(std::chrono::milliseconds intervalo) {
  return "event: heartbeat\ndata: {\"interval\":" + std::to_string(intervalo.count()) + "}\n\n";
}

std::string cabecaDosEventos(std::chrono::milliseconds intervalo) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\n" + std::string(kSemCache) +
         std::string(kCabecalhosSeguros) + "Connection: close\r\n\r\nretry: 2000\n\n" + pulsoDosEventos(intervalo);
}

}  // namespace server::pagina
