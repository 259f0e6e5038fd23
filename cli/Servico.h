// The service, for the commands that reach it (read, watch and config with
// --url): its options, defined once, and the SOAP connection to it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "service/IBalanca.h"
#include "service/THTTPRIO.h"

namespace CLI {
class App;
}

namespace cli {

// --url, and for a service that asks for a user --user and --password-file.
struct OpcoesDoServico {
  std::optional<std::string> url, usuario, arquivoDeSenha;

  void acrescenta(CLI::App& app);
  bool dada() const { return url.has_value(); }
  // Throws UsoErrado for an empty --url, or credentials that do not go
  // together. `obrigatoria`: the command cannot go without --url.
  void confere(const std::string& comando, bool obrigatoria) const;
  // The endpoint to use: with --user, the password (asked now, see
  // senhaDe) put into it. Throws platform::Falha when there is none.
  std::string endereco() const;
};

// The SOAP endpoint for a URL of the service, as watch takes it: the URL
// when it names the endpoint, else the endpoint at the same scheme,
// credentials, host and port (the page's address, http://host:8080/).
std::string enderecoSoap(const std::string& url);

// The service's proxy and the one interface taken from it; the interface is
// released before the proxy goes.
struct ConexaoAoServico {
  std::unique_ptr<service::THTTPRIO> proxy;
  service::ReferenciaContada<NS_IBalanca::IBalanca> balanca;

  explicit ConexaoAoServico(const std::string& url);
  ~ConexaoAoServico();
  ConexaoAoServico(const ConexaoAoServico&) = delete;
  ConexaoAoServico& operator=(const ConexaoAoServico&) = delete;
};

}  // namespace cli
