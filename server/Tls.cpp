#include "server/Tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/Erros.h"
#include "platform/Traducao.h"

namespace server {

namespace ssl = boost::asio::ssl;

namespace {

// The last OpenSSL error in its own words, or what asio said.
std::string motivo(const boost::system::error_code& ec) {
  const unsigned long erro = ERR_peek_last_error();
  ERR_clear_error();
  if (erro == 0) return ec.message();
  char texto[256];
  ERR_error_string_n(erro, texto, sizeof texto);
  return texto;
}

}  // namespace

std::shared_ptr<ssl::context> contextoTls(const ArquivosTls& arquivos) {
  struct stat info {};
  if (::stat(arquivos.chave.c_str(), &info) != 0)
    throw platform::Falha(arquivos.chave.string() + ": " + std::strerror(errno));
  if (info.st_mode & (S_IRWXG | S_IRWXO))
    throw platform::Falha(platform::formata(_("%s: group or others can read this private key, so anyone on the "
                                              "machine could pose as this service; make it readable by its owner "
                                              "only (chmod 600)"),
                                            arquivos.chave.string()));

  auto contexto = std::make_shared<ssl::context>(ssl::context::tls_server);
  // TLS 1.2 and later. For TLS 1.2 only suites with forward secrecy and an
  // AEAD cipher: the default list still offers static RSA key exchange and
  // CBC with SHA-1. TLS 1.3's own suites are all of that kind.
  SSL_CTX_set_min_proto_version(contexto->native_handle(), TLS1_2_VERSION);
  if (SSL_CTX_set_cipher_list(contexto->native_handle(), kSuitesTls12) != 1)
    throw platform::Falha(std::string("TLS: ") + kSuitesTls12 + ": " + motivo({}));
  if (SSL_CTX_set_ciphersuites(contexto->native_handle(), kSuitesTls13) != 1)
    throw platform::Falha(std::string("TLS: ") + kSuitesTls13 + ": " + motivo({}));
  contexto->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                        ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use |
                        SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  boost::system::error_code ec;
  contexto->use_certificate_chain_file(arquivos.certificado.string(), ec);
  if (ec) throw platform::Falha(arquivos.certificado.string() + ": " + motivo(ec));
  contexto->use_private_key_file(arquivos.chave.string(), ssl::context::pem, ec);
  if (ec) throw platform::Falha(arquivos.chave.string() + ": " + motivo(ec));
  if (SSL_CTX_check_private_key(contexto->native_handle()) != 1)
    throw platform::Falha(platform::formata(_("%s: the key does not match the certificate %s"), arquivos.chave.string(),
                                            arquivos.certificado.string()));
  return contexto;
}

}  // namespace server
