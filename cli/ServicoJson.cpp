/*
 * Sends one HTTP request to a route of the service and hands back its status and body. It also
 * turns an error answer into a message. pedeJson keeps only the scheme, credentials and host of
 * the given URL and appends the route. It POSTs JSON when there is a body, else GETs, and junta
 * collects the body chunk by chunk. erroDaResposta reads the body's "error" string, falling back
 * to the status.
 */
#include "cli/ServicoJson.h"

#include <curl/curl.h>

#include <nlohmann/json.hpp>

#include <memory>

#include "platform/Erros.h"
#include "platform/Traducao.h"
#include "service/TransporteHttp.h"

namespace cli {

namespace {

size_t junta(char* dados, size_t tamanho, size_t n, void* destino) {
  auto& corpo = *static_cast<std::string*>(destino);
  // Returning 0, fewer bytes than were given, makes curl_easy_perform fail with a write error. The
  // size is checked before appending, so the body can pass 64 MiB by at most one chunk.
  if (corpo.size() > (64u << 20)) return 0;
  corpo.append(dados, tamanho * n);
  return tamanho * n;
}

}  // namespace

RespostaJson pedeJson(const std::string& url, const std::string& caminho, const std::string& corpo) {
  // The service's root: scheme, credentials and host of --url, whatever its path.
  const auto esquema = url.find("://");
  const auto barra = url.find('/', esquema == std::string::npos ? 0 : esquema + 3);
  const std::string alvo = url.substr(0, barra) + caminho;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw platform::Falha(_("out of memory"));
  RespostaJson r;
  // The header list is built for every request but attached only to a POST. It is freed after
  // perform on both paths.
  curl_slist* cabecalhos = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl.get(), CURLOPT_URL, alvo.c_str());
  // Only http and https are allowed, so a URL with any other scheme fails in perform and throws
  // below.
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, junta);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &r.corpo);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  service::defineConfianca(curl.get());
  if (!corpo.empty()) {
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, cabecalhos);
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, corpo.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(corpo.size()));
  }
  const CURLcode feito = curl_easy_perform(curl.get());
  curl_slist_free_all(cabecalhos);
  if (feito != CURLE_OK)
    throw platform::Falha(platform::formata(_("the service at %s did not answer: %s"), service::urlSemSenha(url),
                                            curl_easy_strerror(feito)));
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &r.status);
  return r;
}

std::string erroDaResposta(const RespostaJson& r) {
  // With exceptions off, bad JSON parses to a discarded value, which is not an object. A non-JSON
  // body thus gives "the service answered HTTP 502", for example.
  const auto j = nlohmann::json::parse(r.corpo, nullptr, false);
  if (j.is_object() && j.contains("error") && j["error"].is_string()) return j["error"].get<std::string>();
  return platform::formata(_("the service answered HTTP %s"), r.status);
}

}  // namespace cli
