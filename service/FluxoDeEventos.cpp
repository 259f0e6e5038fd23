/*
 * Follows one server-sent event stream over HTTP with libcurl and reconnects until it is told to
 * stop. escutaEventos loops over umaConexao, which drives one easy handle through a multi handle.
 * aoCabecalho checks the head and cuts off a refused one before its body. aoCorpo feeds the body
 * to the Conexao's LeitorEventos, and after each round the loop hands the queued events to the
 * caller. The retry wait and the silence limit are owned by escutaEventos and updated through
 * references, so they carry over to later connections.
 */
#include "service/FluxoDeEventos.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <poll.h>

#include <algorithm>
#include <optional>
#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include "platform/Traducao.h"
#include "service/ErrosSoap.h"
#include "service/TransporteHttp.h"

namespace service {
namespace {

using Relogio = std::chrono::steady_clock;

// What one connection gathers from libcurl's callbacks.
struct Conexao {
  explicit Conexao(std::size_t tamanhoEvento) : leitor(tamanhoEvento) {}
  LeitorEventos leitor;
  std::vector<EventoSse> prontos;
  long status = 0;
  std::string textoStatus, tipo;
  bool recusada = false;  // the head was not a stream's: its body is not read
  // Set by both callbacks and also at construction, which comes before the handle is added, so
  // time spent connecting counts against the silence limit too.
  Relogio::time_point ultimoByte = Relogio::now();
};

std::string minusculas(std::string_view texto) {
  std::string s(texto);
  for (char& c : s) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return s;
}

// Called once per header line, status lines included; a status line clears the type, so an earlier
// response's Content-Type does not count for the next. At the blank line ending the head, anything
// but status 200 with an event-stream type is refused: a returned size other than the one given
// makes libcurl abort, and umaConexao checks recusada before the transfer's result.
size_t aoCabecalho(char* dados, size_t tamanho, size_t n, void* usuario) {
  auto& c = *static_cast<Conexao*>(usuario);
  const std::string_view linha(dados, tamanho * n);
  c.ultimoByte = Relogio::now();
  if (leLinhaDeStatus(linha, c.status, c.textoStatus)) {
    c.tipo.clear();
  } else if (minusculas(linha.substr(0, 13)) == "content-type:") {
    // Lower-cased with its leading space and line end kept: "Content-Type: text/event-stream;
    // charset=utf-8\r\n" passes, since only 17 characters after the leading blanks are compared.
    c.tipo = minusculas(linha.substr(13));
  } else if (linha == "\r\n" || linha == "\n") {
    const auto inicio = c.tipo.find_first_not_of(" \t");
    const bool fluxo = inicio != std::string::npos && c.tipo.compare(inicio, 17, "text/event-stream") == 0;
    if (c.status != 200 || !fluxo) {
      c.recusada = true;
      return 0;  // ends the transfer before the body
    }
  }
  return tamanho * n;
}

size_t aoCorpo(char* dados, size_t tamanho, size_t n, void* usuario) {
  auto& c = *static_cast<Conexao*>(usuario);
  c.ultimoByte = Relogio::now();
  for (auto& evento : c.leitor.alimenta(std::string_view(dados, tamanho * n))) c.prontos.push_back(std::move(evento));
  return tamanho * n;
}

// Whether `parada` turned readable, waiting at most `prazo` for it.
bool parou(int parada, std::chrono::milliseconds prazo) {
  // With no descriptor this is a plain sleep of prazo, since poll has nothing to watch, and the
  // answer is always false.
  if (parada < 0) {
    if (prazo.count() > 0) ::poll(nullptr, 0, static_cast<int>(prazo.count()));
    return false;
  }
  pollfd p{parada, POLLIN, 0};
  const auto fim = Relogio::now() + prazo;
  for (;;) {
    const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fim - Relogio::now());
    // The rest is taken again each round, so a wait cut short by a signal resumes only for what is
    // left; a negative rest goes to poll as 0.
    const int r = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(resta.count(), 0)));
    if (r > 0) return true;
    if (r == 0 || (errno != EINTR) || resta.count() <= 0) return false;
  }
}

struct Liberador {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// True only when the URL parses and has a user part; any failure gives false.
bool temUsuario(const std::string& url) {
  std::unique_ptr<CURLU, Liberador> u(curl_url());
  char* usuario = nullptr;
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_USER, &usuario, 0) != CURLUE_OK)
    return false;
  curl_free(usuario);
  return true;
}

// 120000 gives "120 s", 1500 gives "1500 ms".
std::string duracao(std::chrono::milliseconds espera) {
  if (espera.count() % 1000 == 0) return std::to_string(espera.count() / 1000) + " s";
  return std::to_string(espera.count()) + " ms";
}

// The interval a heartbeat event announces ({"interval": ms}), if it is one.
std::optional<std::chrono::milliseconds> intervaloDoPulso(const EventoSse& evento) {
  if (evento.tipo != "heartbeat") return std::nullopt;
  // Parsed without exceptions, so bad JSON is a discarded value, which is no object. Only an
  // unsigned integer from 1 to 3600000 counts; zero, negatives and fractions leave the limit as it
  // was.
  const auto json = nlohmann::json::parse(evento.dados, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto it = json.find("interval");
  if (it == json.end() || !it->is_number_unsigned() || it->get<uint64_t>() == 0 || it->get<uint64_t>() > 3600000)
    return std::nullopt;
  return std::chrono::milliseconds(it->get<uint64_t>());
}

// One connection, from its start to its end. False: stopped (by a callback
// or `parada`); true: it ended, and `motivo` says why.
bool umaConexao(const std::string& url, int parada, const std::function<bool(const EventoSse&)>& aoEvento,
                const LimitesDoFluxo& limites, std::chrono::milliseconds& retry, std::chrono::milliseconds& semDados,
                std::string& motivo) {
  // The easy handle leaves the multi handle before either goes, however the
  // connection ends.
  struct Sessao {
    CURL* e = curl_easy_init();
    CURLM* multi = curl_multi_init();
    curl_slist* cabecalhos = nullptr;
    bool junto = false;
    ~Sessao() {
      if (junto) curl_multi_remove_handle(multi, e);
      curl_multi_cleanup(multi);
      curl_easy_cleanup(e);
      curl_slist_free_all(cabecalhos);
    }
  } sessao;
  if (!sessao.e || !sessao.multi) throw std::bad_alloc();
  for (const char* linha : {"Accept: text/event-stream", "Cache-Control: no-cache"}) {
    curl_slist* nova = curl_slist_append(sessao.cabecalhos, linha);
    if (!nova) throw std::bad_alloc();
    sessao.cabecalhos = nova;
  }

  Conexao c(limites.tamanhoEvento);
  // libcurl writes its detailed failure text here; if it writes nothing, the empty start lets the
  // generic text for the result be used instead.
  char erro[CURL_ERROR_SIZE] = "";
  CURL* e = sessao.e;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());  // a user and password in it are sent as Basic credentials
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, "gravex/" GRAVEX_VERSAO);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, sessao.cabecalhos);
  defineConfianca(e);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limites.conexao.count()));
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, 10L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &aoCabecalho);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &c);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &aoCorpo);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &c);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, erro);
  if (curl_multi_add_handle(sessao.multi, e) != CURLM_OK) throw std::bad_alloc();
  sessao.junto = true;

  CURLcode resultado = CURLE_OK;
  for (;;) {
    int correndo = 0;
    // Advances the transfer without blocking, and the callbacks run inside this call; correndo
    // drops to 0 once the transfer is over.
    if (CURLMcode m = curl_multi_perform(sessao.multi, &correndo); m != CURLM_OK) {
      motivo = curl_multi_strerror(m);
      break;
    }
    // The events this round completed go out before anything else is looked at.
    for (const auto& evento : c.prontos) {
      if (const auto pulso = intervaloDoPulso(evento))
        semDados = std::min(limites.semDados, std::max(3 * *pulso, limites.semDadosMinimo));
      if (!aoEvento(evento)) return false;
    }
    c.prontos.clear();
    // With the default limits, "retry: 5" becomes 100 ms and "retry: 100000" becomes 30000 ms.
    if (auto pedido = c.leitor.retry()) retry = std::clamp(*pedido, limites.retryMinimo, limites.retryMaximo);
    if (correndo == 0) {
      int restam = 0;
      // Without a DONE message resultado stays CURLE_OK, and the end reads as the service closing
      // the stream.
      if (CURLMsg* msg = curl_multi_info_read(sessao.multi, &restam); msg && msg->msg == CURLMSG_DONE)
        resultado = msg->data.result;
      break;
    }
    curl_waitfd espera{parada, CURL_WAIT_POLLIN, 0};
    // A quarter of the silence limit, kept between 10 ms and 1 s: 120000 gives 1000 and 1000 gives
    // 250, so the silence check below runs at least once a second.
    const int ms = static_cast<int>(std::clamp<int64_t>(semDados.count() / 4, 10, 1000));
    curl_multi_poll(sessao.multi, parada >= 0 ? &espera : nullptr, parada >= 0 ? 1 : 0, ms, nullptr);
    // A signal may end the wait before its handler's byte is seen: asked again.
    if (parou(parada, std::chrono::milliseconds(0))) return false;
    if (Relogio::now() - c.ultimoByte >= semDados) {
      motivo = platform::formata(_("Connection lost: nothing came for %s"), duracao(semDados));
      break;
    }
  }
  // A multi error or silence has already named the reason, so the head and the result are not
  // looked at.
  if (!motivo.empty()) return true;
  // Statuses 401, 403 and 404, and a 200 of another type, are thrown because another attempt would
  // only repeat them. Any other refused status, such as 503, becomes a reason, and the connection
  // is tried again.
  if (c.recusada) {
    const std::string onde = " - '" + urlSemSenha(url) + "'";
    if (c.status == 401 || c.status == 403 || c.status == 404)
      throw RecusaDoFluxo(eco(c.textoStatus) + " (" + std::to_string(c.status) + ")" + onde, c.status, temUsuario(url));
    if (c.status == 200) throw RecusaDoFluxo(platform::formata(_("Not an event stream (%s)"), eco(c.tipo)) + onde, 200, false);
    motivo = eco(c.textoStatus) + " (" + std::to_string(c.status) + ")" + onde;
  } else if (resultado != CURLE_OK) {
    motivo = erro[0] ? erro : curl_easy_strerror(resultado);
    while (!motivo.empty() && (motivo.back() == '\n' || motivo.back() == '\r')) motivo.pop_back();
  } else {
    // A clean end still counts as a broken stream: the caller reconnects after the retry.
    motivo = _("The service ended the stream");
  }
  return true;
}

}  // namespace

std::string urlNoServico(const std::string& urlServico, const char* caminho) {
  std::unique_ptr<CURLU, Liberador> u(curl_url());
  if (!u) throw std::bad_alloc();
  if (!esquemaHttp(urlServico)) throw platform::Falha(platform::formata(_("Not an http or https URL: '%s'"), urlSemSenha(urlServico)));
  if (CURLUcode r = curl_url_set(u.get(), CURLUPART_URL, urlServico.c_str(), 0); r != CURLUE_OK)
    throw platform::Falha(std::string(curl_url_strerror(r)) + ": '" + urlSemSenha(urlServico) + "'");
  curl_url_set(u.get(), CURLUPART_PATH, caminho, 0);
  curl_url_set(u.get(), CURLUPART_QUERY, nullptr, 0);
  curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
  char* texto = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &texto, 0) != CURLUE_OK) throw std::bad_alloc();
  std::string url(texto);
  curl_free(texto);
  return url;
}

std::string urlDosEventos(const std::string& urlServico) { return urlNoServico(urlServico, "/events"); }

// A RecusaDoFluxo, or any other exception from umaConexao, leaves the loop and reaches the caller.
void escutaEventos(const std::string& url, int parada, const std::function<bool(const EventoSse&)>& aoEvento,
                   const std::function<bool(const std::string&)>& aoFalhar, const LimitesDoFluxo& limites) {
  auto retry = limites.retryPadrao;
  // The service names its heartbeat: three of them missed and the
  // connection counts as lost, this one and the next ones to the same
  // service, however long the limit says.
  auto semDados = limites.semDados;
  for (;;) {
    std::string motivo;
    if (!umaConexao(url, parada, aoEvento, limites, retry, semDados, motivo)) return;
    if (!aoFalhar(motivo)) return;
    if (parou(parada, retry)) return;
  }
}

}  // namespace service
