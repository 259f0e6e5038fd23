// The HTTP side of a SOAP call: one POST per call on one libcurl easy handle
// that is kept between calls, so the connection to the host is reused. A
// failed exchange, a new URL and the end of the transport close it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct Curl_URL;

namespace service {

// Settings of the HTTP layer of a proxy; the defaults are the client's.
struct THTTPReqResp {
  std::string Agent = "Borland SOAP 1.1";  // User-Agent of every request
  bool UseUTF8InHeader = false;            // false: "Content-Type: text/xml", no charset
  // Over https the server certificate is always verified in full (host name,
  // dates, trusted authority); there is no setting to turn that off.
};

// How long a call may wait, so that a dead or crawling service never freezes
// its caller, and how much of an answer it takes in. The real answers of
// IBalanca are a few hundred bytes.
struct LimitesDeEspera {
  std::chrono::milliseconds conexao{15000};  // to have a connection (name lookup included)
  std::chrono::milliseconds semDados{30000};  // with no byte sent or received
  std::chrono::milliseconds total{60000};     // the whole call, however the bytes trickle
  long taxaMinima = 10;                       // bytes per second, below which ...
  std::chrono::seconds tempoTaxaMinima{30};   // ... for this long the call gives up
  std::size_t corpoMaximo = std::size_t{1} << 20;  // answer body, 1 MiB
};

// Whether the URL names the scheme http or https (in any letter case).
bool esquemaHttp(const std::string& url);

// Where the secret of a URL lies, as [inicio, fim) of its text: the password
// of a user information that parses ("http://ana:SECRET@host/"); the whole
// user information when a '/', '?' or '#' in it keeps it from parsing
// ("http://ana:se/cret@host/": "ana:se/cret"), as long as a ':' stands before
// its '@'; nothing when the URL carries no password.
struct TrechoSecreto {
  std::size_t inicio = 0, fim = 0;
};
std::optional<TrechoSecreto> senhaDaUrl(std::string_view url);

// The URL as our messages show it: its secret (senhaDaUrl) replaced by ***
// ("http://ana:***@host/soap", "http://***@host/soap").
std::string urlSemSenha(const std::string& url);

// `url` with "usuario:senha@" before its host, both percent-encoded.
std::string urlComCredenciais(const std::string& url, const std::string& usuario, const std::string& senha);

// Sets the authorities a libcurl handle (CURL*) trusts over https: a private
// one the way the curl tool lets its user name one (CURL_CA_BUNDLE, else
// SSL_CERT_DIR and SSL_CERT_FILE), else the system's store. The server's
// certificate is always verified in full.
void defineConfianca(void* curl);

// Reads a header line as libcurl hands it over: for a status line
// ("HTTP/1.1 404 Not Found\r\n") sets the code and its text and says true.
bool leLinhaDeStatus(std::string_view linha, long& status, std::string& texto);

// An answer's body and its Content-Type (the field's value, "" without one).
struct RespostaHttp {
  std::string corpo;
  std::string tipo;
};

class TransporteHttp {
 public:
  TransporteHttp() = default;
  ~TransporteHttp();
  TransporteHttp(const TransporteHttp&) = delete;
  TransporteHttp& operator=(const TransporteHttp&) = delete;

  // A new address; closes any connection held. No network contact. A URL
  // libcurl cannot use is kept, and every call to it fails.
  void defineEndereco(const std::string& url);
  // Posts the request and returns the whole answer, or fails with
  // ESOAPHTTPException (the connection is then closed).
  RespostaHttp envia(const std::string& acaoSoap, const std::string& corpo,
                    const THTTPReqResp& opcoes, const LimitesDeEspera& limites);
  void fechaConexao();
  // Connections opened by the calls so far (for the figures and the tests).
  uint64_t conexoesAbertas() const { return conexoesAbertas_; }

 private:
  void* manipulador();  // the easy handle, made on first use

  std::string url_;
  std::string erroDaUrl_;  // why libcurl cannot use url_, in its words
  Curl_URL* urlCurl_ = nullptr;
  void* curl_ = nullptr;  // CURL*
  uint64_t conexoesAbertas_ = 0;
};

}  // namespace service
