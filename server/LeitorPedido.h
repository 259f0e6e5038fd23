// An HTTP request read with hard limits: the header section in bytes and in
// fields, the body whatever its framing. Only what the service uses is kept,
// so a request full of fields costs no more than its bytes.
#pragma once

#include <boost/beast/http/basic_parser.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "server/Http.h"

namespace server {

class LeitorPedido : public boost::beast::http::basic_parser<true> {
 public:
  explicit LeitorPedido(const LimitesHttp& limites);

  boost::beast::http::verb verbo() const { return verbo_; }
  const std::string& metodo() const { return metodo_; }
  const std::string& alvo() const { return alvo_; }
  int versao() const { return versao_; }  // 10 or 11
  const std::string& host() const { return host_; }
  const std::optional<std::string>& acaoSoap() const { return acaoSoap_; }
  // For the page: who sent a POST from a browser, and what its body is.
  const std::optional<std::string>& origem() const { return origem_; }
  // Sec-Fetch-Site, which browsers send on every request.
  const std::optional<std::string>& sitioDaBusca() const { return sitioDaBusca_; }
  const std::string& tipo() const { return tipo_; }
  // The Authorization field as sent (the first one), for the access rules.
  const std::optional<std::string>& autorizacao() const { return autorizacao_; }
  bool pedeContinuacao() const { return continua_; }
  std::string& corpo() { return corpo_; }
  // The status that refuses this request for what its header says (415,
  // 431, 501), or 0; set together with a parse error.
  int recusa() const { return recusa_; }
  // A request line the parser refused (a control byte in the target, a
  // method it does not know how to read): its method, target and version
  // taken as they came from `lidos`, the bytes read of this request, so the
  // access log still says what was asked. Nothing when the line was read.
  void tomaLinhaRecusada(std::string_view lidos);

 private:
  using error_code = boost::beast::error_code;
  using string_view = boost::beast::string_view;

  void on_request_impl(boost::beast::http::verb verbo, string_view metodo, string_view alvo, int versao,
                       error_code& ec) override;
  void on_response_impl(int, string_view, int, error_code&) override {}
  void on_field_impl(boost::beast::http::field campo, string_view nome, string_view valor,
                     error_code& ec) override;
  void on_header_impl(error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& tamanho, error_code& ec) override;
  size_t on_body_impl(string_view parte, error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
  size_t on_chunk_body_impl(std::uint64_t, string_view parte, error_code& ec) override;
  void on_finish_impl(error_code&) override {}

  size_t maisCampos_;
  size_t maiorPedido_;
  size_t campos_ = 0;
  boost::beast::http::verb verbo_ = boost::beast::http::verb::unknown;
  std::string metodo_, alvo_, host_;
  int versao_ = 11;
  std::optional<std::string> acaoSoap_;
  std::optional<std::string> origem_;
  std::optional<std::string> sitioDaBusca_;
  std::string tipo_;
  std::optional<std::string> autorizacao_;
  bool continua_ = false;
  bool codificado_ = false;
  std::optional<std::string> transferencia_;
  std::string corpo_;
  int recusa_ = 0;
};

}  // namespace server
