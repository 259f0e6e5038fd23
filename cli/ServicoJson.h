// The service's JSON routes from gravex (weigh and records with --url): one
// request over libcurl, its status and body.
#pragma once

#include <string>

namespace cli {

struct RespostaJson {
  long status = 0;
  std::string corpo;
};

// `caminho` ("/api/pesagem") on the host of `url` (the service's address as
// --url gives it, credentials included); a POST of `corpo` as
// application/json, or a GET when `corpo` is empty. Throws platform::Falha
// when no answer came.
RespostaJson pedeJson(const std::string& url, const std::string& caminho, const std::string& corpo);

// The reason a JSON error answer gives ({"error": "..."}), or its status.
std::string erroDaResposta(const RespostaJson& r);

}  // namespace cli
