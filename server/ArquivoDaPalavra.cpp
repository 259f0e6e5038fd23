/*
 * Reads and stores the configuration word as a one-line decimal file. Reading refuses links and
 * non-regular files and parses at most kMaximo bytes. Writing creates the folder and leaves the
 * replacement to platform::gravaAoLado, with the process's creation mask applied.
 */
#include "server/ArquivoDaPalavra.h"

#include "platform/Traducao.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Arquivos.h"
#include "platform/Erros.h"
#include "platform/Texto.h"

namespace server {

namespace {

std::string erroDoSistema(int codigo) { return std::strerror(codigo); }

[[noreturn]] void falhaGravando(const std::filesystem::path& arquivo, int codigo) {
  throw platform::Falha(
      platform::formata(_("Could not write the configuration to %s: %s"), arquivo.string(), erroDoSistema(codigo)));
}

}  // namespace

std::filesystem::path arquivoDaPalavraPadrao() {
  std::filesystem::path base;
  // XDG_STATE_HOME counts only when it is absolute; a relative value falls back to HOME, and with
  // neither set the empty path tells the caller there is no default.
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/')
    base = xdg;
  else if (const char* casa = std::getenv("HOME"); casa && *casa)
    base = std::filesystem::path(casa) / ".local" / "state";
  else
    return {};
  return base / "gravex-service" / "configuracao";
}

std::optional<int32_t> lePalavra(const std::filesystem::path& arquivo) {
  const auto falhaLendo = [&](const std::string& motivo) {
    return platform::Falha(platform::formata(_("Could not read the state file %s: %s"), arquivo.string(), motivo));
  };
  platform::removeSobras(arquivo);
  // Never a link (someone could point it at a file of his choice), and
  // non-blocking, so that a FIFO under this name cannot hold the start.
  platform::Descritor fd =
      platform::abre(arquivo.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (!fd) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) throw falhaLendo(_("it is a symbolic link"));
    throw falhaLendo(erroDoSistema(errno));
  }
  struct stat info {};
  if (::fstat(fd.fd(), &info) != 0) throw falhaLendo(erroDoSistema(errno));
  if (!S_ISREG(info.st_mode)) throw falhaLendo(_("it is not a regular file"));
  // A word and a line end fit easily; more than this is not our file.
  constexpr std::size_t kMaximo = 64;
  std::string lido;
  // Any error but EFBIG fails the read; with EFBIG, the text already read is parsed like any
  // other.
  if (const int erro = platform::leTudo(fd.fd(), lido, kMaximo); erro != 0 && erro != EFBIG)
    throw falhaLendo(erroDoSistema(erro));
  std::string_view texto(lido);
  // Only trailing line ends and spaces are trimmed, so "42\r\n" and "42 " both give 42; leading
  // characters are left as they are.
  while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r' || texto.back() == ' '))
    texto.remove_suffix(1);
  // The range check keeps the value within int32_t, so the cast below cannot narrow it.
  const auto palavra = platform::inteiro(texto, INT32_MIN, INT32_MAX);
  if (!palavra)
    throw platform::Falha(
        platform::formata(_("The state file %s does not hold a valid configuration word"), arquivo.string()));
  return static_cast<int32_t>(*palavra);
}

void gravaPalavra(const std::filesystem::path& arquivo, int32_t palavra) {
  // A bare file name has no parent, so the current directory, which already exists, is used
  // instead of an empty path.
  const auto pasta = arquivo.has_parent_path() ? arquivo.parent_path() : std::filesystem::path(".");
  std::error_code erro;
  std::filesystem::create_directories(pasta, erro);
  if (erro) falhaGravando(arquivo, erro.value());
  // A link or anything else under the name is replaced, never written through.
  const mode_t modo = 0644 & ~platform::mascaraDeCriacao();
  // The word goes out as decimal followed by "\n", the form that lePalavra strips back.
  if (const int codigo = platform::gravaAoLado(arquivo, std::to_string(palavra) + "\n", modo); codigo != 0)
    falhaGravando(arquivo, codigo);
}

}  // namespace server
