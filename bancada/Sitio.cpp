/*
 * Keeps the workbench's site, a list of scales keyed by port plus typed addresses, service URL,
 * last port and window geometry, and turns it to and from an ordered JSON document. jsonDoSitio
 * and sitioDoJson are the two directions of that conversion. carregaSitio reads the file and hands
 * its bytes to sitioDoJson, and gravaSitio makes the folder and writes jsonDoSitio's text.
 * arquivoDoSitio picks the path both use; gravaSitio refuses the empty path it gives when there is
 * no home.
 */
#include "bancada/Sitio.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/Arquivos.h"
#include "platform/Traducao.h"

namespace bancada {

namespace {

// 4 << 20 is 4,194,304 bytes (4 MiB), the most carregaSitio will read.
constexpr std::size_t kTamanhoMaximo = 4 << 20;
constexpr int kVersao = 1;

// Gives "" both for a missing key and for a non-string value, so callers can't tell the two apart.
std::string texto(const nlohmann::ordered_json& j, const char* chave) {
  const auto i = j.find(chave);
  return i != j.end() && i->is_string() ? i->get<std::string>() : std::string();
}

}  // namespace

// Linear search by port. The reference returned stays valid only until the next push_back into
// balancas.
BalancaDoSitio& Sitio::balanca(const std::string& porta) {
  const auto i = std::find_if(balancas.begin(), balancas.end(), [&](const auto& b) { return b.porta == porta; });
  if (i != balancas.end()) return *i;
  BalancaDoSitio nova;
  nova.porta = porta;
  balancas.push_back(std::move(nova));
  return balancas.back();
}

const BalancaDoSitio* Sitio::procura(const std::string& porta) const {
  const auto i = std::find_if(balancas.begin(), balancas.end(), [&](const auto& b) { return b.porta == porta; });
  return i == balancas.end() ? nullptr : &*i;
}

std::string jsonDoSitio(const Sitio& sitio) {
  nlohmann::ordered_json j{{"version", kVersao}};
  auto balancas = nlohmann::ordered_json::array();
  for (const auto& b : sitio.balancas) {
    // ordered_json keeps keys in insertion order, so the file always lists them as written here.
    nlohmann::ordered_json e{{"port", b.porta}, {"name", b.nome}, {"place", b.lugar}, {"mapping", b.mapeamento}};
    // The verification is kept as its own JSON, not as a string within.
    e["verification"] = b.verificacao.empty() ? nlohmann::ordered_json(nullptr)
                                              : nlohmann::ordered_json::parse(b.verificacao, nullptr, false);
    balancas.push_back(std::move(e));
  }
  j["scales"] = std::move(balancas);
  j["addresses"] = sitio.enderecos;
  j["service"] = sitio.urlDoServico;
  j["last_port"] = sitio.ultimaPorta;
  j["geometry"] = sitio.geometria;
  return j.dump(2) + "\n";
}

std::optional<Sitio> sitioDoJson(std::string_view textoDoArquivo, std::string& erro) {
  // In order, so that a verification comes back as it was written.
  const auto j = nlohmann::ordered_json::parse(textoDoArquivo, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    erro = _("not a workbench site file (no JSON object)");
    return std::nullopt;
  }
  // A version above kVersao (1) is refused, so a file with version 2 fails; 1 or lower is read.
  if (const auto v = j.find("version"); v == j.end() || !v->is_number_integer() || v->get<int>() > kVersao) {
    erro = _("not a workbench site file this version can read");
    return std::nullopt;
  }
  Sitio sitio;
  if (const auto b = j.find("scales"); b != j.end() && b->is_array())
    for (const auto& e : *b) {
      // Entries without a string port are dropped.
      if (!e.is_object() || texto(e, "port").empty()) continue;
      BalancaDoSitio balanca{texto(e, "port"), texto(e, "name"), texto(e, "place"), texto(e, "mapping"), ""};
      if (const auto v = e.find("verification"); v != e.end() && v->is_object()) balanca.verificacao = v->dump();
      // When ports repeat, the first entry wins and later ones are skipped.
      if (!sitio.procura(balanca.porta)) sitio.balancas.push_back(std::move(balanca));
    }
  if (const auto a = j.find("addresses"); a != j.end() && a->is_array())
    for (const auto& e : *a)
      if (e.is_string()) sitio.enderecos.push_back(e.get<std::string>());
  sitio.urlDoServico = texto(j, "service");
  sitio.ultimaPorta = texto(j, "last_port");
  sitio.geometria = texto(j, "geometry");
  return sitio;
}

std::filesystem::path arquivoDoSitio() {
  std::filesystem::path pasta;
  // XDG_DATA_HOME counts only when absolute. With HOME=/home/u and it unset, the result is
  // /home/u/.local/share/gravexmerak/bancada.json.
  if (const char* dados = std::getenv("XDG_DATA_HOME"); dados && *dados == '/')
    pasta = dados;
  else if (const char* casa = std::getenv("HOME"); casa && *casa)
    pasta = std::filesystem::path(casa) / ".local" / "share";
  else
    return {};
  return pasta / "gravexmerak" / "bancada.json";
}

std::optional<Sitio> carregaSitio(const std::filesystem::path& arquivo, std::string& erro) {
  std::error_code e;
  // A file that isn't there is an empty site, not an error.
  if (!std::filesystem::exists(arquivo, e)) return Sitio{};
  auto fd = platform::abre(arquivo.c_str(), O_RDONLY | O_CLOEXEC);
  std::string bytes;
  // errno is taken right after abre fails, before anything else can overwrite it.
  const int falha = fd ? platform::leTudo(fd.fd(), bytes, kTamanhoMaximo) : errno;
  if (falha) {
    erro = platform::formata(_("cannot read %s: %s"), arquivo.string(), std::strerror(falha));
    return std::nullopt;
  }
  auto sitio = sitioDoJson(bytes, erro);
  if (!sitio) erro = platform::formata(_("%s: %s"), arquivo.string(), erro);
  return sitio;
}

std::string gravaSitio(const std::filesystem::path& arquivo, const Sitio& sitio) {
  if (arquivo.empty()) return _("no home folder to keep the site in");
  std::error_code e;
  std::filesystem::create_directories(arquivo.parent_path(), e);
  if (e) return e.message();
  // 0600 leaves the file readable and writable by its owner only; a nonzero result is shown as an
  // errno message.
  if (const int falha = platform::gravaAoLado(arquivo, jsonDoSitio(sitio), 0600)) return std::strerror(falha);
  return "";
}

}  // namespace bancada
