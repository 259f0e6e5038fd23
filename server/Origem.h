// Who may talk to the service from a browser, and by which names: the rules
// that keep pages of other sites (cross-site requests, DNS rebinding) out of
// every route. Pure functions over what the request says.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// The names the service answers to, compared without letter case: IP
// literals of its addresses (IPv6 without brackets), "localhost", the
// machine's host names and the names given with --server-name.
class NomesDoServico {
 public:
  NomesDoServico() = default;
  explicit NomesDoServico(std::vector<std::string> nomes);
  // For a service listening on `host` (an address, a wildcard or a name):
  // those of the machine, and `extras`.
  static NomesDoServico daMaquina(const std::string& host, const std::vector<std::string>& extras);

  // Whether the Host field's value ("name", "name:port", "[v6]:port") names
  // the service. An empty or malformed value does not.
  bool admite(std::string_view host) const;
  const std::vector<std::string>& nomes() const { return nomes_; }

 private:
  std::vector<std::string> nomes_;  // lower case
};

// The name of a Host field's value, without port and brackets, lower case;
// nothing when it is malformed.
std::optional<std::string> nomeDoHost(std::string_view host);

// Whether a request a browser may have sent for another site is refused
// (403): it carries an Origin other than the service's own (scheme and the
// Host it was sent to), or a Sec-Fetch-Site other than same-origin or none.
// Programs that send neither pass.
bool deOutraOrigem(const std::optional<std::string>& origem, const std::optional<std::string>& secFetchSite,
                   std::string_view host, bool tls);

// Whether a Content-Type is SOAP's: text/xml or application/soap+xml, with
// any parameters. A browser sends neither cross-site without a preflight.
bool tipoSoap(std::string_view tipo);

// Whether `nome` can be given to --server-name: a DNS name (letters, digits,
// '-' and '.') or an IP literal.
bool nomeDeServidorValido(std::string_view nome);

}  // namespace server
