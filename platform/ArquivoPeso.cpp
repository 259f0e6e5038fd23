#include "ArquivoPeso.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "Erros.h"

namespace plataforma {

namespace {

[[noreturn]] void falhaCodigo(int codigo) { throw EInOutError(codigo, textoErroES(codigo)); }

// The system's error number as the failure the user is told about: a missing
// folder is an invalid name, a file that may not be written is access denied.
// Any other error keeps its own number and the generic text.
[[noreturn]] void falhaDoSistema(int erro) {
  switch (erro) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      falhaCodigo(kErroNomeInvalido);
    case EMFILE:
    case ENFILE:
      falhaCodigo(kErroArquivosDemais);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      falhaCodigo(kErroAcessoNegado);
    case ETXTBSY:
      falhaCodigo(kErroEmUsoPorOutro);
    default:
      // Built here, not through the table: an error number such as EIO (5)
      // must not read as one of the table's texts.
      throw EInOutError(erro, "I/O error " + std::to_string(erro));
  }
}

// Closes the descriptor on every way out; fecha() reports the close itself.
class Descritor {
 public:
  explicit Descritor(int fd) : fd_(fd) {}
  Descritor(const Descritor&) = delete;
  Descritor& operator=(const Descritor&) = delete;
  ~Descritor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  void fecha() {
    const int resultado = ::close(fd_);
    fd_ = -1;
    // After EINTR the descriptor is gone all the same and nothing is lost.
    if (resultado != 0 && errno != EINTR) falhaDoSistema(errno);
  }

 private:
  int fd_;
};

int abre(const std::string& nome) {
  int fd;
  // Not truncated on opening: a file another program holds must keep its
  // content. O_NONBLOCK keeps a named pipe without a reader from freezing
  // the window; it is cleared again at once.
  do {
    fd = ::open(nome.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) falhaDoSistema(errno);
  return fd;
}

void trava(int fd) {
  struct flock trava {};
  trava.l_type = F_WRLCK;
  trava.l_whence = SEEK_SET;
  trava.l_start = 0;
  trava.l_len = 0;  // the whole file, however long it grows
  if (::fcntl(fd, F_SETLK, &trava) == 0) return;
  if (errno == EACCES || errno == EAGAIN) falhaCodigo(kErroEmUsoPorOutro);
  // A file system without record locks still takes the reading.
}

void escreveTudo(int fd, std::string_view dados) {
  while (!dados.empty()) {
    const ssize_t escritos = ::write(fd, dados.data(), dados.size());
    if (escritos < 0) {
      if (errno == EINTR) continue;
      falhaDoSistema(errno);
    }
    if (escritos == 0) falhaDoSistema(EIO);
    dados.remove_prefix(static_cast<std::size_t>(escritos));
  }
}

}  // namespace

std::string textoErroES(int codigo) {
  switch (codigo) {
    case kErroArquivoNaoEncontrado:
      return "File not found";
    case kErroNomeInvalido:
      return "Invalid filename";
    case kErroArquivosDemais:
      return "Too many open files";
    case kErroAcessoNegado:
      return "File access denied";
    default:
      return "I/O error " + std::to_string(codigo);
  }
}

void gravaArquivoPeso(const std::string& nome, std::string_view peso) {
  // There is no standard output to send an unnamed file to.
  if (nome.empty()) falhaCodigo(kErroNomeInvalido);

  Descritor arquivo(abre(nome));
  const int modo = ::fcntl(arquivo.fd(), F_GETFL);
  if (modo < 0 || ::fcntl(arquivo.fd(), F_SETFL, modo & ~O_NONBLOCK) < 0) falhaDoSistema(errno);

  struct stat estado {};
  if (::fstat(arquivo.fd(), &estado) != 0) falhaDoSistema(errno);
  // A file nobody may write is read-only for us too, even with the rights
  // of the superuser that let open() through.
  if (S_ISREG(estado.st_mode) && (estado.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    falhaCodigo(kErroAcessoNegado);

  trava(arquivo.fd());
  if (S_ISREG(estado.st_mode) && ::ftruncate(arquivo.fd(), 0) != 0) falhaDoSistema(errno);

  std::string conteudo(peso);
  conteudo += "\r\n";
  escreveTudo(arquivo.fd(), conteudo);
  arquivo.fecha();
}

std::string nomePadraoArquivoPeso() {
  constexpr const char* kNome = "PesoLido.txt";
  long tamanho = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> memoria(tamanho > 0 ? static_cast<std::size_t>(tamanho) : 16384);
  passwd registro{};
  passwd* achado = nullptr;
  if (::getpwuid_r(::getuid(), &registro, memoria.data(), memoria.size(), &achado) == 0 && achado &&
      achado->pw_dir && *achado->pw_dir)
    return (std::filesystem::path(achado->pw_dir) / kNome).string();
  // Without a home directory the file goes to the current one.
  return kNome;
}

}  // namespace plataforma
