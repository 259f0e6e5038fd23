/*
 * Builds the rows of the reachable-scales table from three sources: this computer's serial ports
 * from portas::listaPortas, addresses typed in (a device path, or a network address checked by
 * gravexlib::enderecoDeRede), and a service's JSON answer fetched over HTTP with libcurl. Each
 * row's mapped names come from matching its device or address against the mapping's ports,
 * counting only ports that came from a file line. balancasDoServico collects the body into a
 * string capped at kCorpoMaximo and hands it to balancasDoCorpo, which also works on any body
 * given directly. Failures surface as platform::Falha, with any password taken out of the URL
 * shown.
 */
#include "bancada/Alcance.h"

#include <curl/curl.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "gravexlib/EnderecoRede.h"
#include "gravexlib/portas/AcessoPorta.h"
#include "gravexlib/portas/Descoberta.h"
#include "platform/Erros.h"
#include "platform/Traducao.h"
#include "service/FluxoDeEventos.h"
#include "service/TransporteHttp.h"

namespace bancada {

namespace {

// 1 << 20 = 1,048,576 bytes: aoCorpo refuses any chunk that would take the body past this.
constexpr std::size_t kCorpoMaximo = 1 << 20;

// The names the mapping gives `onde` (a device resolved, or an address).
std::string nomesNoMapa(const gravexlib::Mapeamento& mapa, const std::string& onde, bool resolver) {
  std::string nomes;
  // Simulated ports and ports with no device can never match a real device or address, so they are
  // skipped.
  for (const auto& [nome, destino] : mapa.portas) {
    if (destino.simulada || destino.dispositivo.empty()) continue;
    // With resolver set, the mapped device is resolved the same way the caller resolved `onde`, so
    // a link and its target compare equal; network addresses are compared exactly as written.
    const bool mesmo = resolver ? portas::resolvido(destino.dispositivo) == onde : destino.dispositivo == onde;
    // A default line names a device nothing was mapped to: only the file's lines count.
    if (mesmo && destino.linhaDoArquivo > 0) nomes += (nomes.empty() ? "" : ", ") + nome;
  }
  return nomes;
}

// libcurl write callback: the unnamed size argument is not used, and n is taken as the chunk's
// byte count. Returning anything other than n makes libcurl end the transfer with a write error.
std::size_t aoCorpo(char* dados, std::size_t, std::size_t n, void* destino) {
  auto& corpo = *static_cast<std::string*>(destino);
  if (corpo.size() + n > kCorpoMaximo) return 0;  // ends the transfer: no list is that long
  corpo.append(dados, n);
  return n;
}

}  // namespace

// The port's device is resolved before matching, so a mapping line that names an alias of the
// device still shows. Holders are joined as "name (pid)", separated by commas.
BalancaAlcancavel linhaDaPorta(const portas::PortaEncontrada& porta, const gravexlib::Mapeamento& mapa,
                               const portas::FatosDeAcesso& fatos) {
  BalancaAlcancavel b;
  b.onde = portas::nomePreferido(porta);
  b.mapeadaComo = nomesNoMapa(mapa, portas::resolvido(porta.dispositivo), true);
  b.descricao = portas::descricao(porta);
  b.acesso = portas::avaliaAcesso(fatos, porta.dispositivo).porque;
  for (const auto& d : fatos.detentores)
    b.detentores += (b.detentores.empty() ? "" : ", ") + d.nome + " (" + std::to_string(d.pid) + ")";
  return b;
}

BalancaAlcancavel linhaDoEndereco(const std::string& endereco, const gravexlib::Mapeamento& mapa) {
  // A leading '/' marks a device path. Its access is observed now, and it goes through the same
  // path as a listed port, described as "typed in".
  if (!endereco.empty() && endereco.front() == '/') {
    portas::PortaEncontrada porta;
    porta.dispositivo = endereco;
    porta.descricaoDoSistema = _("typed in");
    return linhaDaPorta(porta, mapa, portas::observaAcesso(endereco));
  }
  std::string erro;
  // Anything else must pass enderecoDeRede. The error names the address and suggests a device path
  // instead.
  if (!gravexlib::enderecoDeRede(endereco, erro)) throw platform::Falha(platform::formata(_("%1$s: %2$s (or give a device's path)"), endereco, erro));
  BalancaAlcancavel b;
  b.origem = BalancaAlcancavel::Origem::Rede;
  b.onde = endereco;
  b.mapeadaComo = nomesNoMapa(mapa, endereco, false);
  b.descricao = endereco.rfind("tcp://", 0) == 0 ? _("device server, raw TCP") : _("device server, RFC 2217");
  return b;
}

std::vector<BalancaAlcancavel> portasDestaMaquina(const gravexlib::Mapeamento& mapa) {
  std::vector<BalancaAlcancavel> linhas;
  for (const auto& porta : portas::listaPortas())
    linhas.push_back(linhaDaPorta(porta, mapa, portas::observaAcesso(porta.dispositivo)));
  return linhas;
}

std::vector<BalancaAlcancavel> balancasDoCorpo(std::string_view corpo, const std::string& urlServico) {
  // Parsing with exceptions off turns invalid JSON into a discarded value, which is not an object.
  // So bad JSON, a non-object top level, and a missing or non-array "scales" all reach the same
  // throw.
  const auto j = nlohmann::json::parse(corpo, nullptr, false);
  const auto lista = j.is_object() ? j.find("scales") : j.end();
  if (lista == j.end() || !lista->is_array())
    throw platform::Falha(platform::formata(_("%s did not answer with a list of scales"),
                                            service::urlSemSenha(urlServico)));
  std::vector<BalancaAlcancavel> linhas;
  for (const auto& e : *lista) {
    // Entries without a string "port" are skipped, not fatal, so the rest of the list still shows.
    if (!e.is_object() || !e.contains("port") || !e["port"].is_string()) continue;
    BalancaAlcancavel b;
    b.origem = BalancaAlcancavel::Origem::Servico;
    b.onde = e["port"].get<std::string>();
    // For service rows, the mapped-as column holds the service URL with the password removed.
    b.mapeadaComo = service::urlSemSenha(urlServico);
    const auto& l = e.value("reading", nlohmann::json());
    if (l.is_object()) {
      const auto peso = l.value("weight", nlohmann::json());
      const auto estado = l.value("state", nlohmann::json());
      // A number weight 12.5 with state "stable" gives "12.5 [stable]". A string weight is kept
      // verbatim. With neither field the description is empty.
      b.descricao = (peso.is_string() ? peso.get<std::string>() : peso.is_number() ? peso.dump() : std::string()) +
                    (estado.is_string() ? " [" + estado.get<std::string>() + "]" : std::string());
    } else {
      b.descricao = _("no reading yet");
    }
    linhas.push_back(std::move(b));
  }
  return linhas;
}

std::vector<BalancaAlcancavel> balancasDoServico(const std::string& urlServico) {
  // The scales are asked of /api/balancas on the service that urlNoServico derives from the given
  // endpoint.
  const std::string url = service::urlNoServico(urlServico, "/api/balancas");
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> e(curl_easy_init(), &curl_easy_cleanup);
  if (!e) throw std::bad_alloc();
  std::string corpo;
  char erro[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(e.get(), CURLOPT_URL, url.c_str());  // a user and password in it go as Basic credentials
  // Only http and https are allowed, so a URL with any other scheme fails in curl_easy_perform.
  curl_easy_setopt(e.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  // Stops libcurl from using signals for its timeouts, which matters when other threads run.
  curl_easy_setopt(e.get(), CURLOPT_NOSIGNAL, 1L);
  // Connecting may take up to 5 s, and the whole transfer up to 15 s.
  curl_easy_setopt(e.get(), CURLOPT_CONNECTTIMEOUT_MS, 5000L);
  curl_easy_setopt(e.get(), CURLOPT_TIMEOUT_MS, 15000L);
  curl_easy_setopt(e.get(), CURLOPT_USERAGENT, "GravexBancada/" GRAVEX_VERSAO);
  curl_easy_setopt(e.get(), CURLOPT_WRITEFUNCTION, &aoCorpo);
  curl_easy_setopt(e.get(), CURLOPT_WRITEDATA, &corpo);
  curl_easy_setopt(e.get(), CURLOPT_ERRORBUFFER, erro);
  service::defineConfianca(e.get());
  const auto r = curl_easy_perform(e.get());
  const std::string semSenha = service::urlSemSenha(url);
  if (r != CURLE_OK)
    throw platform::Falha(platform::formata(_("%s: %s"), semSenha, erro[0] ? erro : curl_easy_strerror(r)));
  long status = 0;
  curl_easy_getinfo(e.get(), CURLINFO_RESPONSE_CODE, &status);
  // 401 and 403 are reported as refused credentials; any other status but 200 is reported with its
  // bare number.
  if (status == 401 || status == 403)
    throw platform::Falha(platform::formata(_("%s refused the credentials (HTTP %s)"), semSenha, status));
  if (status != 200) throw platform::Falha(platform::formata(_("%s answered HTTP %s"), semSenha, status));
  return balancasDoCorpo(corpo, urlServico);
}

}  // namespace bancada
