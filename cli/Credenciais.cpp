/*
 * Gets the password for --user from a file, the environment or a no-echo prompt on the terminal,
 * and masks URL passwords in argv in place so the process list shows asterisks while the returned
 * copies keep them.
 */
#include "cli/Credenciais.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/Arquivos.h"
#include "platform/Erros.h"
#include "platform/Traducao.h"
#include "service/TransporteHttp.h"

namespace cli {

namespace {

// Keeps only the first line, so 'secret\r\n' read from a file becomes 'secret'.
std::string semFimDeLinha(std::string texto) {
  const auto fim = texto.find_first_of("\r\n");
  if (fim != std::string::npos) texto.resize(fim);
  return texto;
}

std::string senhaDoArquivo(const std::filesystem::path& arquivo) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the regular-file test below
  // then refuses it.
  auto aberto = platform::abreSemDesvio(arquivo, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (aberto.recusa != platform::Redirecionamento::Nenhum)
    throw platform::Falha(platform::formata(_("%s: refused (a symbolic link, or another user's file)"), arquivo.string()));
  if (aberto.erro) throw platform::Falha(arquivo.string() + ": " + std::strerror(aberto.erro));
  if (!S_ISREG(aberto.info.st_mode)) throw platform::Falha(platform::formata(_("%s: not a regular file"), arquivo.string()));
  // Any permission bit for group or others refuses the file, even execute alone; modes 0600 and
  // 0400 pass.
  if (aberto.info.st_mode & (S_IRWXG | S_IRWXO))
    throw platform::Falha(arquivo.string() +
                          _(": group or others may read this password file; make it readable by its owner only "
                            "(chmod 600)"));
  std::string conteudo;
  if (const int erro = platform::leTudo(aberto.descritor.fd(), conteudo, 4096))
    throw platform::Falha(arquivo.string() + ": " + std::strerror(erro));
  return semFimDeLinha(conteudo);
}

// Asked on the controlling terminal, so that standard input and output stay
// the command's; nothing when there is none.
std::optional<std::string> senhaDoTerminal(const std::string& usuario) {
  platform::Descritor tty = platform::abre("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (!tty) return std::nullopt;
  termios antes{};
  if (::tcgetattr(tty.fd(), &antes) != 0) return std::nullopt;
  platform::escreveTudo(tty.fd(), platform::formata(_("Password for %s: "), usuario));
  termios semEco = antes;
  // Typed characters are not echoed, but ECHONL still echoes the final newline so the terminal
  // moves past the prompt.
  semEco.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  semEco.c_lflag |= ECHONL;
  ::tcsetattr(tty.fd(), TCSANOW, &semEco);  // what was typed ahead is kept
  std::string senha;
  char c;
  for (;;) {
    const ssize_t n = ::read(tty.fd(), &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // Reading stops at Enter, at end of input or a read error, and once more than 4096 characters
    // are held, so at most 4097 are kept.
    if (n <= 0 || c == '\n' || c == '\r' || senha.size() > 4096) break;
    senha += c;
  }
  ::tcsetattr(tty.fd(), TCSANOW, &antes);
  return senha;
}

}  // namespace

std::vector<std::string> escondeSenhasDosArgumentos(int argc, char** argv, std::ostream& avisos) {
  // The copies are taken before the masking, so they still hold the real passwords.
  std::vector<std::string> copias(argv, argv + argc);
  bool havia = false;
  for (int i = 1; i < argc; ++i) {
    const auto trecho = service::senhaDaUrl(argv[i]);
    if (!trecho || trecho->fim <= trecho->inicio) continue;
    std::memset(argv[i] + trecho->inicio, '*', trecho->fim - trecho->inicio);
    havia = true;
  }
  if (havia)
    avisos << _("gravex: warning: a password in a URL on the command line can be read by every user of this "
                "computer while the command runs; give the user with --user NAME and the password at the "
                "prompt, in GRAVEX_PASSWORD or in a file with --password-file FILE\n");
  return copias;
}

std::string senhaDe(const std::string& usuario, const std::filesystem::path& arquivo) {
  if (!arquivo.empty()) return senhaDoArquivo(arquivo);
  // A GRAVEX_PASSWORD that is set but empty is still used, as the empty password.
  if (const char* ambiente = std::getenv("GRAVEX_PASSWORD")) return ambiente;
  if (auto digitada = senhaDoTerminal(usuario)) return *digitada;
  throw platform::Falha(platform::formata(_("--user %s needs a password: give it in GRAVEX_PASSWORD or in a file with --password-file FILE (there is no terminal to ask on)"), usuario));
}

}  // namespace cli
