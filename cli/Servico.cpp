/*
 * Defines the service options that commands share, checks that they fit together, and builds the
 * endpoint with the password put into it. It also opens the SOAP proxy. acrescenta registers
 * --url, --user and --password-file. confere must run before endereco, which trusts that --user
 * came with --url and holds no ':'. enderecoSoap turns a page's address into the SOAP endpoint,
 * and ConexaoAoServico points a THTTPRIO at it and takes its IBalanca interface.
 */
#include "cli/Servico.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include "cli/Comando.h"
#include "cli/Credenciais.h"
#include "cli/Opcoes.h"
#include "platform/Erros.h"
#include "platform/Traducao.h"
#include "service/TransporteHttp.h"
#include "service/VocabularioSoap.h"

namespace cli {

void OpcoesDoServico::acrescenta(CLI::App& app) {
  opcao(app, "--url", url, "URL",
        _("the service: its endpoint, such as\n"
          "http://host:8080/scripts/merak.exe/soap/IBalanca,\n"
          "or its page's address, http://host:8080/"),
        grupoRemoto());
  // No password on the command line: every user of the computer can read it there.
  opcao(app, "--user", usuario, _("NAME"),
        _("for a service that asks for one: the user; the\n"
          "password comes from the file of --password-file, else\n"
          "GRAVEX_PASSWORD, else a prompt on the terminal\n"
          "without echo"),
        grupoRemoto());
  opcao(app, "--password-file", arquivoDeSenha, _("FILE"),
        _("the password of --user, on FILE's first line; FILE\nmust not be readable by group or others"),
        grupoRemoto());
}

void OpcoesDoServico::confere(const std::string& comando, bool obrigatoria) const {
  // An empty --url is refused with the message that fits: "required" when the command needs one,
  // else "needs a URL".
  if (url && url->empty()) throw UsoErrado(comando, obrigatoria ? _("--url is required") : _("--url needs a URL"));
  if (obrigatoria && !url) throw UsoErrado(comando, _("--url is required"));
  if (arquivoDeSenha) {
    if (arquivoDeSenha->empty()) throw UsoErrado(comando, _("--password-file needs a file name"));
    if (!usuario) throw UsoErrado(comando, _("--password-file goes with --user"));
  }
  if (!usuario) return;
  // ':' separates user from password in a URL's user information, so a name holding one could not
  // be put into the URL unambiguously.
  if (usuario->empty() || usuario->find(':') != std::string::npos)
    throw UsoErrado(comando, _("--user takes a user name without ':'"));
  if (!url) throw UsoErrado(comando, _("--user goes with --url"));
  const auto inicio = url->find("://");
  const auto autoridade = url->substr(inicio == std::string::npos ? 0 : inicio + 3);
  if (autoridade.substr(0, autoridade.find_first_of("/?#")).find('@') != std::string::npos ||
      service::senhaDaUrl(*url))
    throw UsoErrado(comando, _("give the user either in the URL or with --user, not both"));
}

std::string OpcoesDoServico::endereco() const {
  const std::string u = url.value_or("");
  // Without --user the URL comes back as typed, or empty when --url was absent. With --user,
  // senhaDe fetches the password at this call, so endereco may prompt.
  if (!usuario) return u;
  return service::urlComCredenciais(u, *usuario, senhaDe(*usuario, arquivoDeSenha.value_or("")));
}

std::string enderecoSoap(const std::string& url) {
  if (!service::esquemaHttp(url)) return url;
  const auto inicio = url.find("://") + 3;
  const auto fimDaAutoridade = std::min(url.find_first_of("/?#", inicio), url.size());
  const std::string caminho = url.substr(fimDaAutoridade, url.find_first_of("?#", fimDaAutoridade) - fimDaAutoridade);
  // An '@' past the authority's end means a password with '/', '?' or '#' in it: the URL is
  // left as typed, so its whole user information stays hidden wherever the
  // failure prints it, never cut into a host and a path.
  if (url.find('@', fimDaAutoridade) != std::string::npos) return url;
  if (caminho.ends_with(service::kCaminhoSoap)) return url;
  return url.substr(0, fimDaAutoridade) + std::string(service::kCaminhoSoap);
}

ConexaoAoServico::ConexaoAoServico(const std::string& url) : proxy(std::make_unique<service::THTTPRIO>()) {
  NS_IBalanca::registraIBalanca();
  proxy->defineUrl(enderecoSoap(url));
  // If the interface cannot be taken the constructor throws, and the proxy's unique_ptr frees the
  // proxy.
  if (proxy->QueryInterface(balanca) != service::S_OK)
    throw platform::Falha(_("The interface IBalanca is not registered"));
}

// The interface is released first, so it never outlives the proxy it came from.
ConexaoAoServico::~ConexaoAoServico() { balanca.reset(); }

}  // namespace cli
