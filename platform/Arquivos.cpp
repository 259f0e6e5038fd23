#include "platform/Arquivos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace platform {

namespace {

constexpr std::string_view kSufixoTemporario = ".novo";
constexpr std::size_t kLetrasAleatorias = 12;
constexpr std::string_view kAlfabeto =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string prefixoTemporario(const std::filesystem::path& alvo) {
  return "." + alvo.filename().string() + ".";
}

// Random letters from the kernel: a name another user cannot guess, so he
// cannot put a link or a file of his under it before we create it.
std::string letrasAleatorias() {
  unsigned char sorteio[kLetrasAleatorias];
  std::size_t obtidos = 0;
  while (obtidos < sizeof sorteio) {
    const ssize_t n = ::getrandom(sorteio + obtidos, sizeof sorteio - obtidos, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // No entropy call at all: O_EXCL still keeps the creation safe.
      for (; obtidos < sizeof sorteio; ++obtidos)
        sorteio[obtidos] = static_cast<unsigned char>(::getpid() + obtidos * 7919 + ::time(nullptr));
      break;
    }
    obtidos += static_cast<std::size_t>(n);
  }
  std::string letras;
  for (const unsigned char c : sorteio) letras += kAlfabeto[c % kAlfabeto.size()];
  return letras;
}

bool ehTemporarioDe(std::string_view nome, std::string_view prefixo) {
  if (nome.size() != prefixo.size() + kLetrasAleatorias + kSufixoTemporario.size() ||
      !nome.starts_with(prefixo) || !nome.ends_with(kSufixoTemporario))
    return false;
  for (const char c : nome.substr(prefixo.size(), kLetrasAleatorias))
    if (kAlfabeto.find(c) == std::string_view::npos) return false;
  return true;
}

std::filesystem::path pastaDe(const std::filesystem::path& alvo) {
  return alvo.has_parent_path() ? alvo.parent_path() : std::filesystem::path(".");
}

}  // namespace

Descritor& Descritor::operator=(Descritor&& outro) noexcept {
  if (this != &outro) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = outro.solta();
  }
  return *this;
}

Descritor::~Descritor() {
  if (fd_ >= 0) ::close(fd_);
}

int Descritor::fecha() {
  const int fd = solta();
  if (fd < 0 || ::close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

Descritor abre(const char* caminho, int modos, mode_t permissoes) {
  int fd;
  do {
    fd = ::open(caminho, modos, permissoes);
  } while (fd < 0 && errno == EINTR);
  return Descritor(fd);
}

int escreveTudo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int leTudo(int fd, std::string& bytes, std::size_t limite) {
  char bloco[8192];
  for (;;) {
    const ssize_t n = ::read(fd, bloco, sizeof bloco);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.append(bloco, static_cast<std::size_t>(n));
    if (bytes.size() > limite) {
      bytes.resize(limite);
      return EFBIG;
    }
  }
}

mode_t mascaraDeCriacao() {
  // umask() can only be read by setting it, which would race with another
  // thread creating a file; the kernel shows it here since Linux 4.7.
  std::ifstream status("/proc/self/status");
  for (std::string linha; std::getline(status, linha);)
    if (linha.starts_with("Umask:")) return static_cast<mode_t>(std::stoul(linha.substr(6), nullptr, 8));
  const mode_t mascara = ::umask(022);
  ::umask(mascara);
  return mascara;
}

void removeSobras(const std::filesystem::path& alvo) {
  const std::string prefixo = prefixoTemporario(alvo);
  Descritor pasta = abre(pastaDe(alvo).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!pasta) return;
  DIR* lista = ::fdopendir(::dup(pasta.fd()));
  if (!lista) return;
  while (const dirent* entrada = ::readdir(lista)) {
    if (!ehTemporarioDe(entrada->d_name, prefixo)) continue;
    Descritor sobra(::openat(pasta.fd(), entrada->d_name,
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (!sobra || ::fstat(sobra.fd(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid())
      continue;
    // A writer at work holds its lock until its rename; a killed one holds
    // none. Holding the lock ourselves, nobody can start using the file.
    if (::flock(sobra.fd(), LOCK_EX | LOCK_NB) == 0) ::unlinkat(pasta.fd(), entrada->d_name, 0);
  }
  ::closedir(lista);
}

int gravaAoLado(const std::filesystem::path& alvo, std::string_view conteudo, mode_t modo,
                std::optional<Dono> dono) {
  removeSobras(alvo);
  const std::filesystem::path pasta = pastaDe(alvo);
  const std::string prefixo = prefixoTemporario(alvo);

  std::filesystem::path temporario;
  Descritor novo;
  for (int tentativa = 0; tentativa < 100 && !novo; ++tentativa) {
    temporario = pasta / (prefixo + letrasAleatorias() + std::string(kSufixoTemporario));
    novo = abre(temporario.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (!novo) {
      if (errno != EEXIST) return errno;
      continue;
    }
    // Locked, so that removeSobras of another writer leaves it alone; a
    // cleaner that got in between open and lock has unlinked it: start over.
    struct stat info {};
    if (::flock(novo.fd(), LOCK_EX) != 0 || ::fstat(novo.fd(), &info) != 0) return errno;
    if (info.st_nlink == 0) novo = Descritor();
  }
  if (!novo) return EEXIST;

  int erro = 0;
  if (dono && ::fchown(novo.fd(), dono->uid, dono->gid) != 0) {
    // Only root may give a file away; anyone else keeps it as his own.
  }
  if (::fchmod(novo.fd(), modo & 07777) != 0) erro = errno;
  if (!erro) erro = escreveTudo(novo.fd(), conteudo);
  if (!erro && ::fsync(novo.fd()) != 0) erro = errno;
  // Renamed while still locked: until then the name is a temporary one.
  if (!erro && ::rename(temporario.c_str(), alvo.c_str()) != 0) erro = errno;
  if (erro) {
    ::unlink(temporario.c_str());
    return erro;
  }
  // The bytes were flushed before the rename: a failing close loses nothing.
  novo.fecha();

  if (Descritor dir = abre(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) ::fsync(dir.fd());
  return 0;
}

Redirecionamento avaliaLigacao(const struct stat& daLigacao) {
  if (!S_ISLNK(daLigacao.st_mode)) return Redirecionamento::Nenhum;
  return daLigacao.st_uid == ::geteuid() || daLigacao.st_uid == 0 ? Redirecionamento::Nenhum
                                                                  : Redirecionamento::LigacaoAlheia;
}

Redirecionamento avaliaArquivo(const struct stat& doArquivo, const std::filesystem::path& pasta) {
  if (doArquivo.st_uid == ::geteuid()) return Redirecionamento::Nenhum;
  struct stat daPasta {};
  if (::stat(pasta.empty() ? "." : pasta.c_str(), &daPasta) != 0) return Redirecionamento::Nenhum;
  return (daPasta.st_mode & S_IWOTH) ? Redirecionamento::ArquivoAlheio : Redirecionamento::Nenhum;
}

Abertura abreSemDesvio(const std::filesystem::path& caminho, int modos) {
  Abertura a;
  struct stat nome {};
  if (::lstat(caminho.c_str(), &nome) != 0) {
    a.erro = errno;
    return a;
  }
  a.recusa = avaliaLigacao(nome);
  if (a.recusa != Redirecionamento::Nenhum) return a;
  const bool ligacao = S_ISLNK(nome.st_mode);
  // A name that was no link when looked at is not followed if one appears.
  a.descritor = abre(caminho.c_str(), modos | (ligacao ? 0 : O_NOFOLLOW));
  if (!a.descritor) {
    a.erro = errno;
    return a;
  }
  if (::fstat(a.descritor.fd(), &a.info) != 0) {
    a.erro = errno;
    a.descritor = Descritor();
    return a;
  }
  std::filesystem::path pasta = pastaDe(caminho);
  if (ligacao) {
    std::error_code falha;
    const auto real = std::filesystem::canonical(caminho, falha);
    if (!falha) pasta = real.parent_path();
  }
  a.recusa = avaliaArquivo(a.info, pasta);
  if (a.recusa != Redirecionamento::Nenhum) a.descritor = Descritor();
  return a;
}

}  // namespace platform
