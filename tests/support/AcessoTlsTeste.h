// What gravex-service needs for TLS with users, made in a test's folder: a
// private CA, the service's certificate and key for 127.0.0.1 (servico.pem,
// servico.key) and a users file filled through the service's own --add-user.
// Header only, as ServicoRodando.h: the including target defines
// GRAVEX_SERVICE and GRAVEX_FAKES_DIR.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/AutoridadeTeste.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/support/Processo.h"
#include "tests/support/ServicoRodando.h"

namespace tests {

class AcessoTlsTeste {
 public:
  // `organizacao` goes in the certificate's subject, so a client can tell a
  // renewed one apart.
  explicit AcessoTlsTeste(const PastaTemporaria& pasta, const std::string& organizacao = "Gravex")
      : pasta_(pasta), autoridade_(pasta) {
    autoridade_.emite("servico", organizacao);
  }

  // Renews the certificate in the same files (an RSA key when `rsa`).
  void reemite(const std::string& organizacao, bool rsa = false) const {
    autoridade_.emite("servico", organizacao, rsa);
  }
  std::filesystem::path ca() const { return autoridade_.ca(); }
  std::filesystem::path usuarios() const { return pasta_ / "usuarios"; }

  // Adds `nome` to the users file, or replaces its line, as an administrator
  // does: gravex-service --add-user with the password and its repetition
  // (`repetida`, the same when empty) piped in. The command's exit status.
  int adicionaUsuario(const std::string& nome, const std::string& senha, const std::string& papel = "read",
                      const std::string& repetida = {}) const {
    Processo p("/bin/sh",
               {"-c", "printf '%s\\n%s\\n' \"$1\" \"$2\" | \"$3\" --add-user \"$4\" --role \"$5\" --users \"$6\"", "sh",
                senha, repetida.empty() ? senha : repetida, GRAVEX_SERVICE, nome, papel, usuarios().string()});
    return p.espera();
  }

  // The service's options for https on the recording fake library, and with
  // `comUsuarios` every request checked against the users file.
  std::vector<std::string> opcoes(bool comUsuarios = true) const {
    std::vector<std::string> o{"--library", kFakeCompleta, "--tls-cert", (pasta_ / "servico.pem").string(),
                               "--tls-key", (pasta_ / "servico.key").string()};
    if (comUsuarios) o.insert(o.end(), {"--users", usuarios().string()});
    return o;
  }

 private:
  const PastaTemporaria& pasta_;
  AutoridadeTeste autoridade_;
};

}  // namespace tests
