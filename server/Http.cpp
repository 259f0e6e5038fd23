/*
 * Builds the plain-text answer for an HTTP error from a status code and the reason phrase Beast
 * gives for it.
 */
#include "server/Http.h"

#include <boost/beast/http/status.hpp>

namespace server {

std::string_view textoDoStatus(int status) {
  const auto texto = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
  return {texto.data(), texto.size()};
}

RespostaPronta respostaDeErro(int status, std::string_view extra) {
  RespostaPronta r;
  r.status = status;
  r.tipo = "text/plain; charset=utf-8";
  // The body is the status code, a space, the reason phrase and a newline.
  r.corpo = std::to_string(status) + " " + std::string(textoDoStatus(status)) + "\n";
  r.extra = std::string(extra);
  return r;
}

}  // namespace server
