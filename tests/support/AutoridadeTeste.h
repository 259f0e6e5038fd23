// A private certificate authority made by the test with the openssl
// command, and the service certificates it signs for 127.0.0.1.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/PastaTemporaria.h"

namespace tests {

class AutoridadeTeste {
 public:
  explicit AutoridadeTeste(const PastaTemporaria& pasta) : pasta_(pasta) {
    roda("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj '/CN=Gravex Teste CA'"
         " -keyout " + q(pasta_ / "ca.key") + " -out " + q(ca()));
  }
  std::filesystem::path ca() const { return pasta_ / "ca.pem"; }

  // Certificate and key for 127.0.0.1 in `nome`.pem / `nome`.key (0600),
  // with `organizacao` in the subject so a client can tell two apart; an
  // RSA key when `rsa`, else P-256.
  void emite(const std::string& nome, const std::string& organizacao, bool rsa = false) const {
    const auto chave = pasta_ / (nome + ".key"), pedido = pasta_ / (nome + ".csr"), ext = pasta_ / "ext";
    escreveArquivo(ext, "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    roda(std::string("openssl req -newkey ") + (rsa ? "rsa:2048" : "ec -pkeyopt ec_paramgen_curve:P-256") +
         " -nodes -subj '/O=" + organizacao +
         "/CN=127.0.0.1' -keyout " + q(chave) + " -out " + q(pedido));
    roda("openssl x509 -req -days 2 -in " + q(pedido) + " -CA " + q(ca()) + " -CAkey " + q(pasta_ / "ca.key") +
         " -CAcreateserial -extfile " + q(ext) + " -out " + q(pasta_ / (nome + ".pem")));
    ::chmod(chave.c_str(), 0600);
  }

 private:
  static std::string q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }
  static void roda(const std::string& comando) {
    if (std::system((comando + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + comando);
  }
  const PastaTemporaria& pasta_;
};

}  // namespace tests
