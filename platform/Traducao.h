// Our own texts in the user's language. The source says them in English and
// po/ holds their translations in the gettext domain "gravexmerak", chosen by
// LANGUAGE, LC_ALL, LC_MESSAGES and LANG as usual. The design's texts (the
// windows' Portuguese, the SOAP client's failures, the settings file's and
// the weight file's messages) are never marked: they read the same in every
// language.
//
// Header-only and free of Qt, so that libGravex.so can use it without
// linking anything of ours.
#pragma once

#include <libintl.h>

#include <clocale>
#include <filesystem>
#include <system_error>

namespace platform {

inline constexpr const char* kDominioTraducao = "gravexmerak";

// Where the catalogs are, seen from the folder of a program or of
// libGravex.so: <build>/locale beside <build>/bin and <build>/tests, or
// <prefix>/share/locale two levels above <prefix>/lib/gravexmerak. A folder
// counts only when it holds one of our catalogs (<prefix>/lib/locale is the
// system's compiled locales). Empty when neither does.
inline std::filesystem::path pastaDasTraducoes(const std::filesystem::path& pasta) {
  for (const auto& candidata : {pasta / ".." / "locale", pasta / ".." / ".." / "share" / "locale"}) {
    std::error_code erro;
    for (std::filesystem::directory_iterator i(candidata, erro), fim; !erro && i != fim; i.increment(erro))
      if (std::filesystem::exists(i->path() / "LC_MESSAGES" / (std::string(kDominioTraducao) + ".mo"), erro))
        return std::filesystem::weakly_canonical(candidata, erro);
  }
  return {};
}

// Binds our domain to the catalogs found from `pasta` (else the system's
// default folder stays) and has them always come out as UTF-8, whatever
// LC_CTYPE says.
inline void vinculaTraducoes(const std::filesystem::path& pasta) {
  const auto catalogos = pastaDasTraducoes(pasta);
  if (!catalogos.empty()) ::bindtextdomain(kDominioTraducao, catalogos.c_str());
  ::bind_textdomain_codeset(kDominioTraducao, "UTF-8");
}

// For a command-line program, first thing in main: the language (and the
// character set, for the system's own texts such as strerror's) from the
// environment. Not LC_ALL: numbers (the weights the simulated scale formats,
// numbers read from SOAP and the command line) keep the C locale's decimal
// point whatever the user's country.
inline void iniciaTraducao() {
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  std::error_code erro;
  vinculaTraducoes(std::filesystem::read_symlink("/proc/self/exe", erro).parent_path());
}

}  // namespace platform

// Marks and translates one of our texts.
inline const char* _(const char* texto) { return ::dgettext(platform::kDominioTraducao, texto); }
// Marks a text kept in a constant; _() translates it where it is used.
#define N_(texto) texto
