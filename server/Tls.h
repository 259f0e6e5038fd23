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

// TLS 1.2's suites: forward secrecy and AEAD only.
inline constexpr const char* kSuitesTls12 = "ECDHE+AESGCM:ECDHE+CHACHA20";
// TLS 1.3's own three, AES-128 first (OpenSSL puts AES-256 first): as
// safe for this use, and cheaper for both ends on every record.
inline constexpr const char* kSuitesTls13 = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

// A server context that speaks TLS 1.2 (kSuitesTls12) or 1.3 (kSuitesTls13),
// its own order first. Refuses a key file that its group or others can read: whoever
// reads it can pose as the service. Throws platform::Falha.
std::shared_ptr<boost::asio::ssl::context> contextoTls(const ArquivosTls& arquivos);

}  // namespace server
