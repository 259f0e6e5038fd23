// The service's routes behind the HTTP transport: the filters every request
// passes before any route, then one handler per path. A route is one file
// (server/Rota*.cpp) that builds its handler from what ContextoDasRotas
// lends it, and one line in registraRotas() (Rotas.cpp).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/Http.h"
#include "server/Origem.h"

namespace server {

class PalavraDeConfiguracao;
class Porteiro;
class Leituras;
class Metricas;
namespace modbus {
class FonteDeLeituras;
}

// Runs before any route, on the connection's loop, and must not block: an
// answer ends the request there (a 403, 415 or 421, say); nothing lets it
// go on to the next filter and then to its route.
using FiltroHttp = std::function<std::optional<RespostaPronta>(const PedidoHttp&)>;
// A route's handler, on the connection's loop; never blocks (what waits is
// a RespostaAdiada).
using ManipuladorHttp = std::function<RespostaHttp(PedidoHttp&)>;

struct Rota {
  // The label the request counts take when the answer names no operation.
  std::string rotulo;
  ManipuladorHttp manipulador;
};

class Rotas final : public AplicacaoHttp {
 public:
  // `semRota` answers paths no route has; `metricas` counts the answers.
  Rotas(ManipuladorHttp semRota, Metricas& metricas);

  // Filters run in the order added, before any route.
  void filtra(FiltroHttp filtro);
  // The route of one path (exactly, without the query).
  void registra(std::string caminho, Rota rota);

  RespostaHttp atende(PedidoHttp& pedido) override;
  void respondida(std::string_view caminho, std::string_view operacao, int status) override;
  void recusada(CapDeConexoes cap) override;

 private:
  // Looked up by the request's view, without a copy of the path.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<FiltroHttp> filtros_;
  std::unordered_map<std::string, Rota, Hash, std::equal_to<>> rotas_;
  ManipuladorHttp semRota_;
  Metricas& metricas_;
};

// What a route may use: nothing else of the program.
struct ContextoDasRotas {
  PalavraDeConfiguracao& palavra;
  Porteiro& porteiro;
  Leituras& leituras;
  Metricas& metricas;
  std::function<size_t()> conexoes;  // open now, for /metrics
  std::function<uint64_t()> linhasPerdidas;  // of the access log, for /metrics
  std::string versao;                // the build's, for /metrics
  bool metricasPublicas = false;     // /metrics without credentials from loopback
  std::chrono::milliseconds intervaloEventos{500};
  // The names a request's Host may give (421 otherwise).
  NomesDoServico nomes;
  // Tare and zero of the scales the service reads on their own beat; null:
  // none (the page then offers neither).
  modbus::FonteDeLeituras* comandos = nullptr;
};

// Each route's file gives its handler(s).
Rota rotaSoap(ContextoDasRotas& c);       // RotaSoap.cpp: POST /soap
Rota rotaWsdl(ContextoDasRotas& c);       // RotaSoap.cpp: GET /wsdl
Rota rotaMetricas(ContextoDasRotas& c);   // RotaMetricas.cpp: GET /metrics
Rota rotaPagina(ContextoDasRotas& c);     // RotaPagina.cpp: the page, its API (tare and zero too) and events
Rota rotaBalancas(ContextoDasRotas& c);   // RotaBalancas.cpp: /api/balancas, /events of --scales
ManipuladorHttp semRota(ContextoDasRotas& c);  // RotaPagina.cpp: 404 (401/403 first)

// The service's routes, all registered: the one list of them.
Rotas rotasDoServico(ContextoDasRotas& c);

}  // namespace server
