// The live page's routes: its files, its state, a reading on request, and
// the changes (the configuration word, tare and zero); and the answer to
// paths no route has. Everything goes through the same service, state file
// and reading thread as the SOAP clients.
#include <boost/beast/http/verb.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/Texto.h"
#include "platform/Texto8Bits.h"
#include "scale/Codigos.h"
#include "server/Leituras.h"
#include "server/Pagina.h"
#include "server/Porteiro.h"
#include "server/Rotas.h"
#include "server/PalavraDeConfiguracao.h"
#include "server/Pesagens.h"
#include "server/modbus/FonteDeLeituras.h"
#include "service/Configuracao.h"

namespace server {

namespace {

using verbo = boost::beast::http::verb;
using pagina::erroJson;
using pagina::respostaJson;

// The page's own files change only with the program: the browser may keep
// them, but asks again before using them.
constexpr std::string_view kRevalida = "Cache-Control: no-cache\r\n";

// Why the one asking may not change the word, as /api/estado names it for
// the page's note: "user" (a read user) or "service" (--read-only).
nlohmann::ordered_json somenteLeitura(const Decisao& alteracao) {
  if (alteracao.veredito == Veredito::Permite) return nullptr;
  return alteracao.recusa == Recusa::SomenteLeitura ? "service" : "user";
}

// The refusal of a change, in the words of its reason.
RespostaPronta recusaDaAlteracao(const Decisao& alteracao) {
  return erroJson(403, alteracao.recusa == Recusa::SomenteLeitura ? "Este serviço só permite leitura"
                                                                  : "Usuário sem permissão para alterar");
}

std::string_view palavraDo(modbus::Comando comando) { return comando == modbus::Comando::Tara ? "tara" : "zero"; }

std::string painelJson(ContextoDasRotas& c, const Decisao& alteracao) {
  const int32_t palavra = c.palavra.configuracao();
  const auto campos = NS_IBalanca::desempacotaConfiguracao(palavra);
  std::vector<bool> longos;
  for (int m = 0; m < scale::kModelos; ++m) longos.push_back(scale::modeloDeTextoLongo(m));
  // What the configured scale takes from the page.
  auto tem = [&](modbus::Comando q) { return c.comandos != nullptr && c.comandos->temComando(campos.porta + 1, q); };
  nlohmann::ordered_json auditoria = nullptr;
  if (c.pesagens != nullptr && alteracao.veredito == Veredito::Permite)
    auditoria = {{"configurationChanges", c.pesagens->alteracoes()}, {"commands", c.pesagens->comandos()}};
  return nlohmann::ordered_json{
      {"configuration", palavra},
      {"port", campos.porta},
      {"model", campos.modelo},
      {"mode", campos.modo},
      {"ports", scale::kPortasTestador},
      {"models", scale::kModelosTestador},
      {"modes", scale::kModosTestador},
      {"longText", longos},
      {"canChange", alteracao.veredito == Veredito::Permite},
      {"readOnly", somenteLeitura(alteracao)},
      {"interval", c.intervaloEventos.count()},
      {"commands", {{"tare", tem(modbus::Comando::Tara)}, {"zero", tem(modbus::Comando::Zero)}}},
      // A weighing on a card (/api/pesagem, every user let in), and for
      // those who may change the scale the audit trail's counts and its
      // verification (/api/registros/verificacao, administrators).
      {"canWeigh", c.pesagens != nullptr},
      {"audit", auditoria},
  }.dump();
}

// The port of a tare or zero, {"port": "COM1"}: its number, or nothing.
std::optional<int> portaDe(std::string_view corpo) {
  const auto json = nlohmann::json::parse(corpo, nullptr, false);
  if (!json.is_object() || !json.contains("port") || !json["port"].is_string()) return std::nullopt;
  const auto& nome = json["port"].get_ref<const std::string&>();
  int porta = 0;
  const char* fim = nome.data() + nome.size();
  if (nome.size() < 4 || nome.compare(0, 3, "COM") != 0) return std::nullopt;
  const auto [p, e] = std::from_chars(nome.data() + 3, fim, porta);
  if (e != std::errc() || p != fim || porta < 1 || porta > 256) return std::nullopt;
  return porta;
}

// A body without JSON's white space around it.
std::string_view aparado(std::string_view corpo) {
  while (!corpo.empty() && (corpo.front() == ' ' || corpo.front() == '\n' || corpo.front() == '\r' || corpo.front() == '\t'))
    corpo.remove_prefix(1);
  while (!corpo.empty() && (corpo.back() == ' ' || corpo.back() == '\n' || corpo.back() == '\r' || corpo.back() == '\t'))
    corpo.remove_suffix(1);
  return corpo;
}

// The body of a configuration change: the word alone, a JSON number.
std::optional<int32_t> palavraDe(std::string_view corpo) {
  corpo = aparado(corpo);
  const auto valor = platform::inteiro(corpo, INT32_MIN, INT32_MAX);
  if (!valor) return std::nullopt;
  return static_cast<int32_t>(*valor);
}

bool tipoJson(std::string_view tipo) {
  const auto fim = tipo.find(';');
  std::string base(tipo.substr(0, fim));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (auto& ch : base) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return base == "application/json";
}

// A route of the page's API: JSON errors, counted as "other".
Rota rotaDaApi(std::vector<verbo> metodos, Chamada chamada) {
  Rota rota("other", std::move(metodos), std::move(chamada));
  rota.erro = pagina::erroDaApi;
  return rota;
}

// A change of the scale: decided as AlteraConfiguracao, its refusal worded
// by its reason.
Chamada alteracao(ManipuladorHttp atende) {
  return Chamada(std::move(atende), Papel::Administrador, recusaDaAlteracao);
}

}  // namespace

Rota rotaArquivo(const pagina::Arquivo& arquivo) {
  return rotaDaApi({verbo::get, verbo::head}, Chamada([arquivo](PedidoHttp&) -> RespostaHttp {
                     RespostaPronta r;
                     r.tipo = arquivo.tipo;
                     r.corpo = std::string(arquivo.conteudo);
                     r.extra = std::string(kRevalida) + std::string(pagina::kCabecalhosSeguros);
                     return r;
                   }));
}

Rota rotaPainel(ContextoDasRotas& c) {
  return rotaDaApi({verbo::get, verbo::head}, Chamada([&c](PedidoHttp& pedido) -> RespostaHttp {
                     // What the one asking may change, with the credentials
                     // the connection proved: the page offers only that.
                     return respostaJson(200, painelJson(c, c.porteiro.alteracao(pedido)));
                   }));
}

Rota rotaLeitura(ContextoDasRotas& c) {
  return rotaDaApi({verbo::post}, Chamada([&c](PedidoHttp& pedido) -> RespostaHttp {
                     // No body: the configured scale; {"port": "COMn"}: a
                     // scale of --scales, as its card asks.
                     std::string chave;
                     if (!aparado(pedido.corpo).empty()) {
                       if (!tipoJson(pedido.tipo)) return erroJson(415, "Envie o pedido como application/json");
                       const auto porta = portaDe(pedido.corpo);
                       if (!porta) return erroJson(400, R"(O pedido é {"port": "COMn"} ou nada)");
                       chave = "COM" + std::to_string(*porta);
                       const auto lidas = c.leituras.portas();
                       if (std::find(lidas.begin(), lidas.end(), *porta) == lidas.end())
                         return erroJson(404, chave + " não é lida pelo serviço a cada intervalo");
                     }
                     // In line with the SOAP readings, on the scale's one thread.
                     return RespostaAdiada{{}, [&c, chave](ConclusaoHttp conclui) {
                                             c.leituras.pede(
                                                 [conclui](std::shared_ptr<const LeituraTomada> leitura) {
                                                   conclui(respostaJson(200, pagina::jsonDaLeitura(*leitura)));
                                                 },
                                                 true, chave);
                                           }};
                   }));
}

Rota rotaConfiguracao(ContextoDasRotas& c) {
  // The page's change of the word is AlteraConfiguracao by another road.
  return rotaDaApi({verbo::post}, alteracao([&c](PedidoHttp& pedido) -> RespostaHttp {
                     if (!tipoJson(pedido.tipo)) return erroJson(415, "Envie a configuração como application/json");
                     const auto palavra = palavraDe(pedido.corpo);
                     if (!palavra) return erroJson(400, "A configuração é um número inteiro de 32 bits");
                     try {
                       const int32_t antes = c.palavra.configuracao();
                       c.palavra.alteraConfiguracao(*palavra);
                       auditaPalavra(c, antes, pedido.usuario);
                     } catch (const std::exception& e) {
                       return erroJson(500, platform::paraUtf8(e.what()));
                     }
                     return respostaJson(200, painelJson(c, c.porteiro.alteracao(pedido)));
                   }));
}

Rota rotaComando(ContextoDasRotas& c, scale::ComandoDeBalanca qual) {
  // A tare or zero changes the scale as much as a new word.
  return rotaDaApi({verbo::post}, alteracao([&c, qual](PedidoHttp& pedido) -> RespostaHttp {
                     if (!tipoJson(pedido.tipo)) return erroJson(415, "Envie o pedido como application/json");
                     const auto porta = portaDe(pedido.corpo);
                     if (!porta) return erroJson(400, R"(O pedido é {"port": "COMn"})");
                     const std::string nome = "COM" + std::to_string(*porta);
                     if (!c.comandos || !c.comandos->ultima(*porta))
                       return erroJson(404, nome + " não é lida pelo serviço a cada intervalo: sem tara nem zero");
                     if (!c.comandos->temComando(*porta, qual))
                       return erroJson(409, "O protocolo da balança de " + nome + " não tem " + std::string(palavraDo(qual)));
                     auditaComando(c, qual, nome, pedido.usuario);
                     // On the scale's own thread, between its readings.
                     return RespostaAdiada{{}, [&c, porta = *porta, qual, nome](ConclusaoHttp conclui) {
                                             c.comandos->executa(porta, qual, [conclui, qual, nome](bool feito) {
                                               if (!feito)
                                                 return conclui(erroJson(502, "A balança de " + nome + " não confirmou a " +
                                                                                  std::string(palavraDo(qual))));
                                               conclui(respostaJson(
                                                   200, nlohmann::ordered_json{
                                                            {"port", nome}, {"command", nomeDo(qual)}, {"done", true}}
                                                            .dump()));
                                             });
                                           }};
                   }));
}

Rota semRota(ContextoDasRotas&) {
  return {"other", {}, Chamada([](PedidoHttp&) -> RespostaHttp { return respostaDeErro(404); })};
}

}  // namespace server
