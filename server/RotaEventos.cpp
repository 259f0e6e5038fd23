// GET /events: the readings as they are read, as server-sent events. With
// --scales, every reading of every scale (/events?port=COM1: those of one);
// without, the configured scale's on the watchers' beat. With frames=1,
// each reading is preceded by an event "frame": the bytes the scale sent
// for it, for a technician's monitor (gravex monitor --url).
#include <boost/beast/http/verb.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

#include "platform/Texto.h"
#include "platform/Texto8Bits.h"
#include "server/Leituras.h"
#include "server/Situacao.h"
#include "server/Pagina.h"
#include "server/Rotas.h"

namespace server {

namespace {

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

// The frame of one reading: its bytes in hex ("" when none made a frame),
// the weight and state the protocol read in them, and why there was none.
std::string eventoDoQuadro(const LeituraTomada& l) {
  static constexpr char kDigitos[] = "0123456789abcdef";
  std::string hex;
  if (l.tipada)
    for (int32_t i = 0; i < std::clamp<int32_t>(l.tipada->tamanhoBruto, 0, static_cast<int32_t>(sizeof l.tipada->bruto)); ++i) {
      hex += kDigitos[l.tipada->bruto[i] >> 4];
      hex += kDigitos[l.tipada->bruto[i] & 0xf];
    }
  nlohmann::json j{{"port", l.porta}, {"hex", hex}, {"state", situacaoDe(l).estado},
                   {"time", platform::instanteUtc(l.quando, true)}};
  if (l.seq != 0) j["seq"] = l.seq;
  if (!l.peso.empty()) j["weight"] = platform::paraUtf8(l.peso);
  if (hex.empty()) j["reason"] = platform::paraUtf8(l.motivo.empty() ? l.erro : l.motivo);
  return "event: frame\ndata: " + j.dump() + "\n\n";
}

// Every reading of the scales under `chaves`, as each is read: one watcher
// of each one's beat while the handle lives; with `quadros`, each with its
// frame before it.
RespostaHttp eventos(Leituras& leituras, std::vector<std::string> chaves, std::chrono::milliseconds intervalo,
                     bool quadros = false) {
  return RespostaEmFluxo{pagina::cabecaDosEventos(intervalo), pagina::pulsoDosEventos(intervalo), intervalo,
                         [&leituras, chaves, intervalo, quadros](RespostaEmFluxo::Entrega entrega) -> std::shared_ptr<void> {
                           auto inscricoes = std::make_shared<std::vector<uint64_t>>();
                           for (const auto& chave : chaves)
                             if (const auto i = leituras.inscreve(
                                     intervalo,
                                     [entrega, quadros](std::shared_ptr<const LeituraTomada> l) {
                                       entrega(std::make_shared<const std::string>(
                                           (quadros ? eventoDoQuadro(*l) : std::string()) + pagina::eventoDaLeitura(*l)));
                                     },
                                     chave))
                               inscricoes->push_back(i);
                           if (inscricoes->empty()) return nullptr;  // stopping
                           return {inscricoes.get(), [&leituras, inscricoes](void*) {
                                     for (const uint64_t i : *inscricoes) leituras.cancela(i);
                                   }};
                         }};
}

}  // namespace

Rota rotaEventos(ContextoDasRotas& c) {
  Rota rota("other", {boost::beast::http::verb::get}, Chamada([&c](PedidoHttp& pedido) -> RespostaHttp {
             const auto portas = c.leituras.portas();
             const bool quadros = parametro(pedido.alvo, "frames") == "1";
             // Without --scales: the configured scale, key "".
             if (portas.empty()) return eventos(c.leituras, {""}, c.intervaloEventos, quadros);
             std::vector<std::string> chaves;
             for (const int p : portas) chaves.push_back("COM" + std::to_string(p));
             if (const auto nome = parametro(pedido.alvo, "port")) {
               const auto achada = std::find(chaves.begin(), chaves.end(), *nome);
               if (achada == chaves.end()) return pagina::erroJson(404, "Porta fora de --scales");
               chaves = {*achada};
             }
             return eventos(c.leituras, std::move(chaves), c.intervaloEventos, quadros);
           }));
  rota.erro = pagina::erroDaApi;
  return rota;
}

}  // namespace server
