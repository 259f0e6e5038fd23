// The HTTP side of a SOAP call: one POST per call on one libcurl easy handle
// that is kept between calls, so the connection to the host is reused. A
// failed exchange, a new URL and the end of the transport close it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

struct Curl_URL;

namespace soap {

// Settings of the HTTP layer of a proxy; the defaults are the client's.
struct THTTPReqResp {
  std::string Agent = "Borland SOAP 1.1";  // User-Agent of every request
  bool UseUTF8InHeader = false;            // false: "Content-Type: text/xml", no charset
  // Over https the server certificate is always verified in full (host name,
  // dates, trusted authority); there is no setting to turn that off.
};

// How long a call may wait, so that a dead service never freezes its caller,
// and how much of an answer it takes in.
struct LimitesDeEspera {
  std::chrono::milliseconds conexao{15000};  // to have a connection (name lookup included)
  std::chrono::milliseconds semDados{30000};  // with no byte sent or received
  std::size_t corpoMaximo = std::size_t{16} << 20;  // answer body, 16 MiB
};

// The URL split as the proxy uses it. Fails with "Invalid url '%s' - only
// supports 'http' and 'https' schemes" for any other scheme (or none).
struct EnderecoHttp {
  std::string url;     // as given
  std::string host;
  int porta = 0;       // 80 for http, 443 for https when the URL names none
  std::string caminho; // path and query; "/" when the URL has none
  bool valido = false; // false: the scheme is http(s) but the rest cannot be used
  std::string erro;    // why not, in libcurl's words
};
EnderecoHttp DivideURL(const std::string& url);

class TransporteHttp {
 public:
  TransporteHttp() = default;
  ~TransporteHttp();
  TransporteHttp(const TransporteHttp&) = delete;
  TransporteHttp& operator=(const TransporteHttp&) = delete;

  // A new address; closes any connection held. No network contact.
  void DefineEndereco(const EnderecoHttp& endereco);
  // Posts the request and returns the whole answer body, or fails with
  // ESOAPHTTPException (the connection is then closed).
  std::string Envia(const std::string& acaoSoap, const std::string& corpo,
                    const THTTPReqResp& opcoes, const LimitesDeEspera& limites);
  void FechaConexao();
  // Connections opened by the calls so far (for the figures and the tests).
  uint64_t ConexoesAbertas() const { return conexoesAbertas_; }

 private:
  void* Manipulador();  // the easy handle, made on first use

  EnderecoHttp endereco_;
  Curl_URL* urlCurl_ = nullptr;
  void* curl_ = nullptr;  // CURL*
  uint64_t conexoesAbertas_ = 0;
};

}  // namespace soap
