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
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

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

namespace detalhe {

inline std::string comoTexto(std::string_view s) { return std::string(s); }
template <class T>
  requires std::is_arithmetic_v<T>
std::string comoTexto(T n) {
  return std::to_string(n);
}

// `modelo` with each "%s" replaced by the next of `valores` and each "%N$s"
// by the Nth; "%%" is "%". A blank with no value stays as it is.
inline std::string preenche(std::string_view modelo, const std::vector<std::string>& valores) {
  std::string texto;
  size_t proximo = 0;
  for (size_t i = 0; i < modelo.size(); ++i) {
    if (modelo[i] != '%' || i + 1 == modelo.size()) {
      texto += modelo[i];
      continue;
    }
    if (modelo[i + 1] == '%') {
      texto += '%';
      ++i;
      continue;
    }
    size_t j = i + 1, numero = 0;
    while (j < modelo.size() && modelo[j] >= '0' && modelo[j] <= '9') numero = numero * 10 + (modelo[j++] - '0');
    const bool posicional = j > i + 1 && j + 1 < modelo.size() && modelo[j] == '$' && modelo[j + 1] == 's';
    if (!posicional && (j != i + 1 || modelo[j] != 's')) {
      texto += '%';
      continue;
    }
    const size_t qual = posicional ? numero - 1 : proximo++;
    const size_t fim = posicional ? j + 1 : j;
    if (qual < valores.size())
      texto += valores[qual];
    else
      texto.append(modelo.substr(i, fim - i + 1));
    i = fim;
  }
  return texto;
}

}  // namespace detalhe

// One of our sentences, translated whole, with its blanks filled in: "%s"
// for the next value (a text or a number), "%2$s" for the second where a
// language needs another order. Whole sentences, so that a translator sees
// what each blank is and msgfmt --check holds each translation to the same
// blanks.
template <class... Valores>
std::string formata(const char* modelo, const Valores&... valores) {
  return detalhe::preenche(modelo, {detalhe::comoTexto(valores)...});
}

// The singular or plural form of a sentence for `n`, as the language counts.
inline const char* plural(const char* singular, const char* varios, unsigned long n) {
  return ::dngettext(kDominioTraducao, singular, varios, n);
}

}  // namespace platform

// Marks and translates one of our texts.
inline const char* _(const char* texto) { return ::dgettext(platform::kDominioTraducao, texto); }
// Marks a text kept in a constant; _() translates it where it is used.
#define N_(texto) texto
