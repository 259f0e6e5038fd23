/*
 * Parses one request through Beast's basic_parser callbacks, keeping the request line, a few
 * chosen fields and the body as owned strings. The constructor hands the byte limits to the
 * parser. on_field_impl counts fields itself and, like on_header_impl, records a refusal status
 * (431, 415, 501) together with the parse error it sets. Body callbacks append to one string
 * whether the body comes by length or in chunks.
 */
#include "server/LeitorPedido.h"

#include <algorithm>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

namespace server {

namespace http = boost::beast::http;

namespace {

// Strips spaces and tabs from both ends, so " identity\t" compares as "identity".
boost::beast::string_view apara(boost::beast::string_view texto) {
  while (!texto.empty() && (texto.front() == ' ' || texto.front() == '\t')) texto.remove_prefix(1);
  while (!texto.empty() && (texto.back() == ' ' || texto.back() == '\t')) texto.remove_suffix(1);
  return texto;
}

}  // namespace

LeitorPedido::LeitorPedido(const LimitesHttp& limites)
    : maisCampos_(limites.maisCampos), maiorPedido_(limites.maiorPedido) {
  header_limit(static_cast<std::uint32_t>(limites.maiorCabecalho));
  // The parser counts the body against this whatever its framing: a
  // Content-Length over it fails at once, chunks as they add up.
  body_limit(limites.maiorPedido);
}

void LeitorPedido::on_request_impl(http::verb verbo, string_view metodo, string_view alvo, int versao,
                                   error_code&) {
  verbo_ = verbo;
  metodo_.assign(metodo.data(), metodo.size());
  alvo_.assign(alvo.data(), alvo.size());
  versao_ = versao;
}

void LeitorPedido::tomaLinhaRecusada(std::string_view lidos) {
  // A method already set means the request line was parsed, so the raw bytes are not read.
  if (!metodo_.empty()) return;
  // No longer than a header may be.
  lidos = lidos.substr(0, std::min<size_t>(lidos.find('\n'), 8192));
  if (!lidos.empty() && lidos.back() == '\r') lidos.remove_suffix(1);
  const auto palavra = [&lidos] {
    const auto fim = lidos.find(' ');
    const auto p = lidos.substr(0, fim);
    // Each call takes the text up to the next space and drops it with that space, so "GET /a
    // HTTP/1.0" yields GET, /a and HTTP/1.0.
    lidos.remove_prefix(fim == std::string_view::npos ? lidos.size() : fim + 1);
    return p;
  };
  metodo_ = palavra();
  alvo_ = palavra();
  if (palavra() == "HTTP/1.0") versao_ = 10;
}

void LeitorPedido::on_field_impl(http::field campo, string_view nome, string_view valor, error_code& ec) {
  // Every field counts, kept or not: with the default of 64, the 65th fails the parse with 431.
  if (++campos_ > maisCampos_) {
    recusa_ = 431;
    ec = http::error::header_limit;
    return;
  }
  switch (campo) {
    case http::field::host:
      // Only the first Host is kept, as with Origin, Content-Type, Authorization, SOAPAction and
      // Sec-Fetch-Site.
      if (host_.empty()) host_.assign(valor.data(), valor.size());
      break;
    case http::field::expect:
      // Each Expect field overwrites the flag, so the last one decides.
      continua_ = boost::beast::iequals(apara(valor), "100-continue");
      break;
    case http::field::content_encoding:
      // One non-identity encoding marks the request, and a later identity does not clear the mark.
      if (!boost::beast::iequals(apara(valor), "identity")) codificado_ = true;
      break;
    case http::field::origin:
      if (!origem_) {
        const auto o = apara(valor);
        origem_.emplace(o.data(), o.size());
      }
      break;
    case http::field::content_type:
      if (tipo_.empty()) {
        const auto t = apara(valor);
        tipo_.assign(t.data(), t.size());
      }
      break;
    case http::field::authorization:
      if (!autorizacao_) autorizacao_.emplace(valor);
      break;
    case http::field::transfer_encoding:
      // A later Transfer-Encoding field replaces an earlier one.
      transferencia_.emplace(apara(valor));
      break;
    default:
      if (boost::beast::iequals(nome, "SOAPAction") && !acaoSoap_) acaoSoap_.emplace(valor);
      else if (boost::beast::iequals(nome, "Sec-Fetch-Site") && !sitioDaBusca_) sitioDaBusca_.emplace(apara(valor));
      break;
  }
}

void LeitorPedido::on_header_impl(error_code& ec) {
  // A compressed body could inflate far past the body limit, and the
  // service's clients never compress: refused before a byte of it is read.
  if (codificado_) {
    recusa_ = 415;
    ec = http::error::bad_value;
  } else if (transferencia_ && !boost::beast::iequals(*transferencia_, "chunked")) {
    recusa_ = 501;
    ec = http::error::bad_transfer_encoding;
  }
}

void LeitorPedido::on_body_init_impl(const boost::optional<std::uint64_t>& tamanho, error_code&) {
  // Reserves only for a declared length within the limit, so chunked bodies grow as they arrive.
  if (tamanho && *tamanho <= maiorPedido_) corpo_.reserve(static_cast<size_t>(*tamanho));
}

size_t LeitorPedido::on_body_impl(string_view parte, error_code&) {
  // Returning the whole size tells the parser that every byte was taken.
  corpo_.append(parte.data(), parte.size());
  return parte.size();
}

size_t LeitorPedido::on_chunk_body_impl(std::uint64_t, string_view parte, error_code&) {
  corpo_.append(parte.data(), parte.size());
  return parte.size();
}

}  // namespace server
