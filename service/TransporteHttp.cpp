#include "service/TransporteHttp.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string_view>

#include "service/ErrosSoap.h"
#include "service/VocabularioSoap.h"
#include "platform/Texto.h"

namespace service {
namespace {

std::string semQuebrasNoFim(std::string texto) {
  while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r')) texto.pop_back();
  return texto;
}

// What one exchange gathers from libcurl's callbacks.
struct Troca {
  std::string corpo;
  std::size_t corpoMaximo = 0;
  bool excedeu = false;
  long status = 0;
  std::string textoStatus;
  std::string tipo;  // the Content-Type field's value
  bool recusado = false;  // status of 300 or above, other than 500: body not read
  // The wait with no byte moving either way.
  std::chrono::milliseconds semDados{0};
  std::chrono::steady_clock::time_point ultimoByte = std::chrono::steady_clock::now();
  curl_off_t recebidos = 0, enviados = 0;
  bool ocioso = false;
};

// libcurl calls this often while bytes move and about once a second while
// none do; a wait longer than the bound ends the transfer.
int aoProgresso(void* usuario, curl_off_t, curl_off_t recebidos, curl_off_t, curl_off_t enviados) {
  auto& troca = *static_cast<Troca*>(usuario);
  const auto agora = std::chrono::steady_clock::now();
  if (recebidos != troca.recebidos || enviados != troca.enviados) {
    troca.recebidos = recebidos;
    troca.enviados = enviados;
    troca.ultimoByte = agora;
  } else if (agora - troca.ultimoByte >= troca.semDados) {
    troca.ocioso = true;
    return 1;
  }
  return 0;
}

size_t aoCabecalho(char* dados, size_t tamanho, size_t n, void* usuario) {
  auto& troca = *static_cast<Troca*>(usuario);
  std::string_view linha(dados, tamanho * n);
  if (leLinhaDeStatus(linha, troca.status, troca.textoStatus)) {
    troca.tipo.clear();  // a new answer (after a 100 Continue): its own fields
    return tamanho * n;
  }
  if (const auto dois = linha.find(':'); dois != std::string_view::npos && platform::igualSemCaixa(linha.substr(0, dois), "Content-Type"))
    troca.tipo = semQuebrasNoFim(std::string(linha.substr(dois + 1)));
  if (linha == "\r\n" || linha == "\n") {
    if (troca.status >= 300 && troca.status != 500) {
      troca.recusado = true;
      return 0;  // stops the transfer before the body
    }
  }
  return tamanho * n;
}

size_t aoCorpo(char* dados, size_t tamanho, size_t n, void* usuario) {
  auto& troca = *static_cast<Troca*>(usuario);
  const size_t bytes = tamanho * n;
  if (troca.corpo.size() + bytes > troca.corpoMaximo) {
    troca.excedeu = true;
    return 0;
  }
  troca.corpo.append(dados, bytes);
  return bytes;
}

std::string tamanho(std::size_t bytes) {
  if (bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

std::string duracao(std::chrono::milliseconds espera) {
  if (espera.count() % 1000 == 0) return std::to_string(espera.count() / 1000) + " s";
  return std::to_string(espera.count()) + " ms";
}

struct ListaDeCabecalhos {
  curl_slist* lista = nullptr;
  void acrescenta(const std::string& linha) {
    curl_slist* nova = curl_slist_append(lista, linha.c_str());
    if (!nova) throw std::bad_alloc();
    lista = nova;
  }
  ~ListaDeCabecalhos() { curl_slist_free_all(lista); }
};

bool naoReservado(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string codificaPorcento(const std::string& texto) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string saida;
  for (unsigned char c : texto) {
    if (naoReservado(c)) {
      saida += static_cast<char>(c);
    } else {
      saida += '%';
      saida += kHex[c >> 4];
      saida += kHex[c & 15];
    }
  }
  return saida;
}

}  // namespace

bool esquemaHttp(const std::string& url) {
  // Only the scheme: a URL that curl would refuse whole still gets curl's
  // own words when it is sent.
  const auto esquema = std::string_view(url).substr(0, url.find(':'));
  return esquema.size() < url.size() &&
         (platform::igualSemCaixa(esquema, "http") || platform::igualSemCaixa(esquema, "https"));
}

std::optional<TrechoSecreto> senhaDaUrl(std::string_view url) {
  const auto inicio = url.find("://");
  if (inicio == std::string_view::npos) return std::nullopt;
  const auto autoridade = inicio + 3;
  const auto fim = std::min(url.find_first_of("/?#", autoridade), url.size());
  const auto arroba = fim > autoridade ? url.rfind('@', fim - 1) : std::string_view::npos;
  if (arroba != std::string_view::npos && arroba >= autoridade) {
    const auto dois = url.find(':', autoridade);
    if (dois == std::string_view::npos || dois > arroba) return std::nullopt;
    return TrechoSecreto{dois + 1, arroba};
  }
  // An '@' further on: a password holding '/', '?' or '#' unescaped cuts the
  // authority short, and which part is the password cannot be told.
  const auto adiante = url.rfind('@');
  if (adiante == std::string_view::npos || adiante < fim) return std::nullopt;
  const auto dois = url.find(':', autoridade);
  if (dois == std::string_view::npos || dois > adiante) return std::nullopt;
  return TrechoSecreto{autoridade, adiante};
}

std::string urlSemSenha(const std::string& url) {
  const auto trecho = senhaDaUrl(url);
  if (!trecho) return url;
  return url.substr(0, trecho->inicio) + "***" + url.substr(trecho->fim);
}

void defineConfianca(void* curl) {
  // A private authority is trusted the way the curl tool lets its user
  // trust one; without these the system's store is used.
  auto ambiente = [](const char* nome) -> const char* {
    const char* valor = std::getenv(nome);
    return valor && *valor ? valor : nullptr;
  };
  if (const char* arquivo = ambiente("CURL_CA_BUNDLE")) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, arquivo);
  } else {
    if (const char* pasta = ambiente("SSL_CERT_DIR")) curl_easy_setopt(curl, CURLOPT_CAPATH, pasta);
    if (const char* arquivo2 = ambiente("SSL_CERT_FILE")) curl_easy_setopt(curl, CURLOPT_CAINFO, arquivo2);
  }
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
}

bool leLinhaDeStatus(std::string_view linha, long& status, std::string& texto) {
  if (!linha.starts_with("HTTP/")) return false;
  // "HTTP/1.1 404 Not Found": code, then the status text up to the line end.
  auto espaco = linha.find(' ');
  if (espaco != std::string_view::npos) {
    auto resto = linha.substr(espaco + 1);
    status = 0;
    std::size_t i = 0;
    while (i < resto.size() && resto[i] >= '0' && resto[i] <= '9') status = status * 10 + (resto[i++] - '0');
    while (i < resto.size() && resto[i] == ' ') ++i;
    texto = semQuebrasNoFim(std::string(resto.substr(i)));
  }
  return true;
}

TransporteHttp::~TransporteHttp() {
  fechaConexao();
  curl_url_cleanup(urlCurl_);
}

void TransporteHttp::defineEndereco(const std::string& url) {
  fechaConexao();
  curl_url_cleanup(urlCurl_);
  urlCurl_ = curl_url();
  if (!urlCurl_) throw std::bad_alloc();
  url_ = url;
  erroDaUrl_.clear();
  if (CURLUcode r = curl_url_set(urlCurl_, CURLUPART_URL, url.c_str(), 0); r != CURLUE_OK) {
    erroDaUrl_ = curl_url_strerror(r);
    curl_url_cleanup(urlCurl_);
    urlCurl_ = nullptr;
  }
}

void TransporteHttp::fechaConexao() {
  // The easy handle keeps the connection: ending the handle closes it.
  if (curl_) curl_easy_cleanup(curl_);
  curl_ = nullptr;
}

void* TransporteHttp::manipulador() {
  if (!curl_) {
    curl_ = curl_easy_init();
    if (!curl_) throw std::bad_alloc();
    defineConfianca(curl_);
  }
  return curl_;
}

RespostaHttp TransporteHttp::envia(const std::string& acaoSoap, const std::string& corpo,
                                   const THTTPReqResp& opcoes, const LimitesDeEspera& limites) {
  auto falhaDeTransporte = [&](const std::string& texto) {
    fechaConexao();
    return ESOAPHTTPException(texto + " - URL:" + urlSemSenha(url_) + " - SOAPAction:" + acaoSoap, 0);
  };
  if (!urlCurl_)
    throw falhaDeTransporte(erroDaUrl_.empty() ? curl_easy_strerror(CURLE_URL_MALFORMAT) : erroDaUrl_);

  CURL* h = manipulador();
  Troca troca;
  troca.corpoMaximo = limites.corpoMaximo;
  troca.semDados = limites.semDados;
  char erro[CURL_ERROR_SIZE] = "";

  ListaDeCabecalhos cabecalhos;
  cabecalhos.acrescenta("Accept: text/xml");
  cabecalhos.acrescenta("SOAPAction: \"" + acaoSoap + "\"");
  cabecalhos.acrescenta(opcoes.UseUTF8InHeader ? "Content-Type: text/xml; charset=utf-8"
                                               : "Content-Type: text/xml");
  cabecalhos.acrescenta("Connection: Keep-Alive");
  cabecalhos.acrescenta("Expect:");  // the body goes at once, never after a 100 Continue

  curl_easy_setopt(h, CURLOPT_CURLU, urlCurl_);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, opcoes.Agent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, cabecalhos.lista);
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corpo.size()));
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, corpo.data());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limites.conexao.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limites.total.count()));
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limites.taxaMinima);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limites.tempoTaxaMinima.count()));
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &aoProgresso);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &troca);
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limites.corpoMaximo));
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &aoCabecalho);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &troca);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &aoCorpo);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &troca);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, erro);

  const CURLcode r = curl_easy_perform(h);
  long novas = 0;
  if (curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &novas) == CURLE_OK) conexoesAbertas_ += novas;
  // Nothing of this call may stay behind in the kept handle.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, nullptr);

  // The status comes first: libcurl may already have refused a refused
  // answer for the size its Content-Length announces, a body never read.
  const bool statusLido = r == CURLE_OK || r == CURLE_FILESIZE_EXCEEDED;
  if (troca.recusado || (statusLido && troca.status >= 300 && troca.status != 500)) {
    fechaConexao();
    throw ESOAPHTTPException(eco(troca.textoStatus) + " (" + std::to_string(troca.status) + ") - '" +
                                 urlSemSenha(url_) + "'",
                             static_cast<int>(troca.status));
  }
  if (troca.excedeu || r == CURLE_FILESIZE_EXCEEDED)
    throw falhaDeTransporte("Answer larger than " + tamanho(limites.corpoMaximo));
  if (troca.ocioso)
    throw falhaDeTransporte("Timeout was reached: no data for " + duracao(limites.semDados));
  if (r != CURLE_OK) throw falhaDeTransporte(semQuebrasNoFim(erro[0] ? erro : curl_easy_strerror(r)));
  return {std::move(troca.corpo), std::move(troca.tipo)};
}

std::string urlComCredenciais(const std::string& url, const std::string& usuario, const std::string& senha) {
  const auto inicio = url.find("://");
  if (inicio == std::string::npos) return url;
  return url.substr(0, inicio + 3) + codificaPorcento(usuario) + ":" + codificaPorcento(senha) + "@" +
         url.substr(inicio + 3);
}

}  // namespace service
