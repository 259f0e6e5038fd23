// The site a technician carries from plant to plant: the scales found there
// with their names, places, mapping lines and last verification, and where
// the workbench was left (last port, window geometry). One JSON file, kept
// whole (written beside and renamed), exported and imported as it is.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bancada {

struct BalancaDoSitio {
  std::string porta;        // the mapping's name, "COM1"
  std::string nome;         // "Expedição 2"
  std::string lugar;        // "Doca norte"
  std::string mapeamento;   // the mapping line written for it, "" when none yet
  std::string verificacao;  // the last verification as its JSON text, "" when none
  bool operator==(const BalancaDoSitio&) const = default;
};

struct Sitio {
  std::vector<BalancaDoSitio> balancas;
  std::vector<std::string> enderecos;  // tcp:// and rfc2217:// addresses typed in
  std::string urlDoServico;            // the gravex-service last listed (never with a password)
  std::string ultimaPorta;             // what the live view showed last
  std::string geometria;               // the window's geometry, base64
  bool operator==(const Sitio&) const = default;

  // The scale of `porta`, added when the site has none yet.
  BalancaDoSitio& balanca(const std::string& porta);
  const BalancaDoSitio* procura(const std::string& porta) const;
};

// The file's JSON text; readable by jsonDoSitio.
std::string jsonDoSitio(const Sitio& sitio);
// The site of a file's text; nullopt with the reason in `erro` for text that
// is not a site (keys it does not know are ignored, so a newer file opens).
std::optional<Sitio> sitioDoJson(std::string_view texto, std::string& erro);

// bancada.json in $XDG_DATA_HOME/gravexmerak, else ~/.local/share/gravexmerak;
// empty when there is no home.
std::filesystem::path arquivoDoSitio();

// Reads `arquivo`: an absent file is an empty site; nullopt with the reason
// for one that cannot be read or is not a site.
std::optional<Sitio> carregaSitio(const std::filesystem::path& arquivo, std::string& erro);
// Replaces `arquivo` as a whole (its folder made); "" when done, else why not.
std::string gravaSitio(const std::filesystem::path& arquivo, const Sitio& sitio);

}  // namespace bancada
