#include "server/Origem.h"

#include <boost/asio/ip/address.hpp>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "server/Enderecos.h"

namespace server {

namespace {

std::string minusculas(std::string_view texto) {
  std::string s(texto);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string_view apara(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool soDigitos(std::string_view s) {
  return !s.empty() && s.size() <= 5 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// An IP literal in its one canonical text, so "127.000.0.1" or "::0:1" do
// not slip past a list of names.
std::string canonica(const std::string& nome) {
  boost::system::error_code ec;
  const auto a = boost::asio::ip::make_address(nome, ec);
  return ec ? nome : a.to_string();
}

}  // namespace

std::optional<std::string> nomeDoHost(std::string_view host) {
  host = apara(host);
  if (host.empty()) return std::nullopt;
  std::string_view nome;
  if (host.front() == '[') {
    const auto fecha = host.find(']');
    if (fecha == std::string_view::npos) return std::nullopt;
    nome = host.substr(1, fecha - 1);
    const auto resto = host.substr(fecha + 1);
    if (!resto.empty() && (resto.front() != ':' || !soDigitos(resto.substr(1)))) return std::nullopt;
    boost::system::error_code ec;
    const auto a = boost::asio::ip::make_address_v6(std::string(nome), ec);
    if (ec) return std::nullopt;
    return a.to_string();
  }
  const auto dois = host.find(':');
  nome = host.substr(0, dois);
  if (dois != std::string_view::npos && !soDigitos(host.substr(dois + 1))) return std::nullopt;
  if (!nomeDeServidorValido(nome)) return std::nullopt;
  std::string n = minusculas(nome);
  if (n.size() > 1 && n.back() == '.') n.pop_back();  // the root's dot: the same name
  return canonica(n);
}

bool nomeDeServidorValido(std::string_view nome) {
  if (nome.empty() || nome.size() > 253) return false;
  boost::system::error_code ec;
  boost::asio::ip::make_address(std::string(nome), ec);
  if (!ec) return true;
  return std::all_of(nome.begin(), nome.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_'; });
}

NomesDoServico::NomesDoServico(std::vector<std::string> nomes) {
  for (auto& n : nomes) {
    std::string m = minusculas(n);
    if (m.size() >= 2 && m.front() == '[' && m.back() == ']') m = m.substr(1, m.size() - 2);
    if (m.size() > 1 && m.back() == '.') m.pop_back();
    m = canonica(m);
    if (std::find(nomes_.begin(), nomes_.end(), m) == nomes_.end()) nomes_.push_back(std::move(m));
  }
}

NomesDoServico NomesDoServico::daMaquina(const std::string& host, const std::vector<std::string>& extras) {
  std::vector<std::string> nomes{"localhost", "127.0.0.1", "::1"};
  for (const auto& h : hospedeirosParaClientes(host)) nomes.push_back(h);
  // A name given to --listen is a name of the service too.
  nomes.push_back(host);
  char maquina[HOST_NAME_MAX + 1] = "";
  if (::gethostname(maquina, sizeof maquina) == 0 && maquina[0]) {
    maquina[HOST_NAME_MAX] = '\0';
    const std::string nome = maquina;
    nomes.push_back(nome);
    // The short name of a fully qualified one, and the other way round for
    // the mDNS name most local networks resolve.
    if (const auto ponto = nome.find('.'); ponto != std::string::npos) nomes.push_back(nome.substr(0, ponto));
    else nomes.push_back(nome + ".local");
  }
  nomes.insert(nomes.end(), extras.begin(), extras.end());
  return NomesDoServico(std::move(nomes));
}

bool NomesDoServico::admite(std::string_view host) const {
  // The usual Host is one of the names as they are kept (lower case, an
  // address in its one text), a port or not: found without parsing an
  // address twice and printing it again at every request.
  const std::string_view semEspacos = apara(host), nomeDireto = semEspacos.substr(0, semEspacos.find(':'));
  const bool portaBoa =
      nomeDireto.size() == semEspacos.size() || soDigitos(semEspacos.substr(nomeDireto.size() + 1));
  if (portaBoa && !nomeDireto.empty() && nomeDireto.size() <= 253 &&
      std::all_of(nomeDireto.begin(), nomeDireto.end(),
                  [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_'; }) &&
      std::find(nomes_.begin(), nomes_.end(), nomeDireto) != nomes_.end())
    return true;
  const auto nome = nomeDoHost(host);
  return nome && std::find(nomes_.begin(), nomes_.end(), *nome) != nomes_.end();
}

bool deOutraOrigem(const std::optional<std::string>& origem, const std::optional<std::string>& secFetchSite,
                   std::string_view host, bool tls) {
  if (secFetchSite) {
    const std::string site = minusculas(apara(*secFetchSite));
    if (site != "same-origin" && site != "none") return true;
  }
  if (!origem) return false;
  // The Host was checked against the service's names before; the Origin
  // must be that very host, on this scheme ("null" never is).
  const std::string propria = std::string(tls ? "https://" : "http://") + minusculas(apara(host));
  return minusculas(apara(*origem)) != propria;
}

bool tipoSoap(std::string_view tipo) {
  const std::string midia = minusculas(apara(tipo.substr(0, tipo.find(';'))));
  return midia == "text/xml" || midia == "application/soap+xml";
}

}  // namespace server
