// The service's routes behind the HTTP transport: the filters every request
// passes before any route, then the route of its path (Rota.h: what it
// needs, its handler) through the one opening (Porteiro::abre). A route is
// one file (server/Rota*.cpp) that builds it from what ContextoDasRotas
// lends it, and one line in rotasDoServico() (Rotas.cpp).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scale/ComandoDeBalanca.h"
#include "server/Http.h"
#include "server/Origem.h"
#include "server/Rota.h"

namespace server {

class PalavraDeConfiguracao;
class Pesagens;
class Porteiro;
class Leituras;
class Metricas;
namespace modbus {
class FonteDeLeituras;
struct ContagemModbus;
}
namespace pagina {
struct Arquivo;
}

// Runs before any route, on the connection's loop, and must not block: an
// answer ends the request there (a 403, 415 or 421, say); nothing lets it
// go on to the next filter and then to its route.
using FiltroHttp = std::function<std::optional<RespostaPronta>(const PedidoHttp&)>;

class Rotas final : public AplicacaoHttp {
 public:
  // `semRota` answers paths no route has; every request goes through
  // `porteiro`'s opening; `metricas` counts the answers.
  Rotas(Rota semRota, Porteiro& porteiro, Metricas& metricas);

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
  Rota semRota_;
  Porteiro& porteiro_;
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
  // The Modbus server's counts, for /metrics; null without --modbus.
  std::shared_ptr<const modbus::ContagemModbus> contagemModbus;
  // The weighings and the audit trail; null: none (the routes say so).
  Pesagens* pesagens = nullptr;
};

// Each route's file gives its route(s); rotasDoServico() says their paths.
Rota rotaSoap(ContextoDasRotas& c);        // RotaSoap.cpp: IBalanca's operations, POST
Rota rotaWsdl(ContextoDasRotas& c);        // RotaSoap.cpp: IBalanca's description, GET
Rota rotaMetricas(ContextoDasRotas& c);    // RotaMetricas.cpp: the counts for Prometheus, GET
// RotaPagina.cpp: the live page. One of its files (pagina::arquivos()), GET.
Rota rotaArquivo(const pagina::Arquivo& arquivo);
Rota rotaPainel(ContextoDasRotas& c);           // the word, its lists, what the asker may do, GET
Rota rotaLeitura(ContextoDasRotas& c);          // one reading now, POST
Rota rotaConfiguracao(ContextoDasRotas& c);     // a new word (admin), POST
Rota rotaComando(ContextoDasRotas& c, scale::ComandoDeBalanca comando);  // tare or zero of a scale (admin), POST
Rota rotaBalancas(ContextoDasRotas& c);    // RotaBalancas.cpp: the scales of --scales and their latest readings, GET
Rota rotaEventos(ContextoDasRotas& c);     // RotaEventos.cpp: the stream of readings, GET
Rota semRota(ContextoDasRotas& c);         // RotaPagina.cpp: 404
Rota rotaPesagem(ContextoDasRotas& c);     // RotaPesagens.cpp: a stable weighing recorded, POST
Rota rotaVerificacao(ContextoDasRotas& c); // RotaPesagens.cpp: the records' chain checked (admin), GET

// A change of the configuration word from `antes` to the word now, by
// `usuario`, in the audit trail (RotaPesagens.cpp).
void auditaPalavra(ContextoDasRotas& c, int32_t antes, const std::string& usuario);
// A tare or zero of `porta` asked by `usuario`, in the audit trail.
void auditaComando(ContextoDasRotas& c, scale::ComandoDeBalanca comando, const std::string& porta,
                   const std::string& usuario);

// The service's routes, all registered: the one list of them.
Rotas rotasDoServico(ContextoDasRotas& c);

}  // namespace server
