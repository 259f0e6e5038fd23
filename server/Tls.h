// The service's TLS setup: one context per certificate and key, made again
// on SIGHUP so a renewed certificate takes effect without a restart.
#pragma once

#include <boost/asio/ssl/context.hpp>

#include <filesystem>
#include <memory>

namespace server {

struct ArquivosTls {
  std::filesystem::path certificado;  // PEM, the chain after the certificate
  std::filesystem::path chave;        // PEM, private key
};

// A server context that speaks TLS 1.2 or later with OpenSSL's recommended
// ciphers. Refuses a key file that its group or others can read: whoever
// reads it can pose as the service. Throws platform::Falha.
std::shared_ptr<boost::asio::ssl::context> contextoTls(const ArquivosTls& arquivos);

}  // namespace server
