/*
 * Keeps the configuration word in a one-line decimal file. leEstado reads at most 64 bytes, trims
 * trailing line ends and spaces, and requires the rest to parse wholly as an int32_t. gravaEstado
 * writes a temporary beside the target, flushes it, renames it over the target and flushes the
 * folder; on any failure before the rename completes, the temporary is removed.
 */
#include "ArquivoEstado.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Erros.h"

namespace servidor {

namespace {

std::string erroDoSistema(int codigo) { return std::strerror(codigo); }

[[noreturn]] void falhaGravando(const std::filesystem::path& arquivo, int codigo) {
  throw plataforma::Falha("Não foi possível gravar a configuração em " + arquivo.string() + ": " +
                          erroDoSistema(codigo));
}

// Writes all of `texto`, retrying short writes.
bool escreveTudo(int fd, const std::string& texto) {
  size_t feito = 0;
  while (feito < texto.size()) {
    const ssize_t n = ::write(fd, texto.data() + feito, texto.size() - feito);
    // An interrupted write is retried from the same offset.
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes also counts as failure, so the loop cannot spin forever.
    if (n <= 0) return false;
    feito += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::filesystem::path arquivoEstadoPadrao() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/')
    base = xdg;
  else if (const char* casa = std::getenv("HOME"); casa && *casa)
    base = std::filesystem::path(casa) / ".local" / "state";
  else
    return {};
  return base / "gravex-service" / "configuracao";
}

std::optional<int32_t> leEstado(const std::filesystem::path& arquivo) {
  const int fd = ::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw plataforma::Falha("Não foi possível ler o arquivo de estado " + arquivo.string() + ": " +
                            erroDoSistema(errno));
  }
  // A word and a line end fit easily; more than this is not our file.
  char buffer[64];
  size_t lido = 0;
  ssize_t n = 0;
  // Reading stops at end of file or once 64 bytes are in; a 70-digit number keeps 64 digits, which
  // overflow int32_t and are refused below.
  while (lido < sizeof buffer && (n = ::read(fd, buffer + lido, sizeof buffer - lido)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int codigo = errno;
      ::close(fd);
      throw plataforma::Falha("Não foi possível ler o arquivo de estado " + arquivo.string() + ": " +
                              erroDoSistema(codigo));
    }
    lido += static_cast<size_t>(n);
  }
  ::close(fd);
  std::string_view texto(buffer, lido);
  while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r' || texto.back() == ' '))
    texto.remove_suffix(1);
  int32_t palavra = 0;
  const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), palavra);
  // from_chars must consume the whole trimmed text: "12x" stops at the x and is refused, as are
  // empty text and values outside int32_t.
  if (texto.empty() || erro != std::errc() || fim != texto.data() + texto.size())
    throw plataforma::Falha("O arquivo de estado " + arquivo.string() +
                            " não contém uma palavra de configuração válida");
  return palavra;
}

void gravaEstado(const std::filesystem::path& arquivo, int32_t palavra) {
  const auto pasta = arquivo.has_parent_path() ? arquivo.parent_path() : std::filesystem::path(".");
  std::error_code erro;
  std::filesystem::create_directories(pasta, erro);
  if (erro) falhaGravando(arquivo, erro.value());

  auto temporario = arquivo;
  // The process id in the name keeps two processes writing the same file from sharing one
  // temporary.
  temporario += ".novo-" + std::to_string(::getpid());
  const int fd = ::open(temporario.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) falhaGravando(arquivo, errno);
  const bool escrito = escreveTudo(fd, std::to_string(palavra) + "\n") && ::fsync(fd) == 0;
  // errno is saved at once, since close below may overwrite the error that the write or fsync
  // left.
  const int codigo = errno;
  if (::close(fd) != 0 || !escrito) {
    ::unlink(temporario.c_str());
    // When the write and fsync succeeded, the failure was close's own, so its errno is the one
    // reported.
    falhaGravando(arquivo, escrito ? errno : codigo);
  }
  // rename replaces the target in one step, so a reader finds either the old word or the new one.
  if (::rename(temporario.c_str(), arquivo.c_str()) != 0) {
    const int codigoRename = errno;
    ::unlink(temporario.c_str());
    falhaGravando(arquivo, codigoRename);
  }
  // The rename itself must reach the disk too.
  if (const int dir = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace servidor
