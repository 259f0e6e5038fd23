#include "platform/ArquivoPeso.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/Arquivos.h"
#include "platform/Erros.h"

namespace platform {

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

// Opens the file for writing, creating it when missing, and says whether it
// was created now. Not truncated on opening: a file another program holds
// must keep its content. O_NONBLOCK keeps a named pipe without a reader from
// freezing the window; it is cleared again at once.
Descritor abre(const std::string& nome, bool& criado) {
  constexpr int kModos = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // Twice at most: a file that appears or goes between the two opens.
  for (int tentativa = 0; tentativa < 2; ++tentativa) {
    Abertura existente = abreSemDesvio(nome, kModos);
    if (existente.recusa != Redirecionamento::Nenhum) falhaCodigo(kErroAcessoNegado);
    if (existente.descritor) {
      criado = false;
      return std::move(existente.descritor);
    }
    if (existente.erro != ENOENT) falhaDoSistema(existente.erro);
    // A missing name is created, never through a link put there meanwhile;
    // an allowed link whose target is missing gets its target created.
    std::filesystem::path destino = nome;
    std::error_code erro;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(destino, erro))) {
      const std::filesystem::path alvo = std::filesystem::read_symlink(destino, erro);
      if (!erro) destino = destino.parent_path() / alvo;  // an absolute target replaces it all
    }
    Descritor novo = platform::abre(destino.c_str(), kModos | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (novo) {
      criado = true;
      return novo;
    }
    if (errno != EEXIST) falhaDoSistema(errno);
  }
  falhaDoSistema(EEXIST);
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

  bool criado = false;
  Descritor arquivo = abre(nome, criado);
  const int modo = ::fcntl(arquivo.fd(), F_GETFL);
  if (modo < 0 || ::fcntl(arquivo.fd(), F_SETFL, modo & ~O_NONBLOCK) < 0) falhaDoSistema(errno);

  struct stat estado {};
  if (::fstat(arquivo.fd(), &estado) != 0) falhaDoSistema(errno);
  // A file nobody may write is read-only for us too, even with the rights
  // of the superuser that let open() through. One we have just created is
  // ours to fill whatever mode the creation mask gave it.
  if (!criado && S_ISREG(estado.st_mode) && (estado.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    falhaCodigo(kErroAcessoNegado);

  trava(arquivo.fd());
  if (S_ISREG(estado.st_mode) && ::ftruncate(arquivo.fd(), 0) != 0) falhaDoSistema(errno);

  std::string conteudo(peso);
  conteudo += "\r\n";
  if (const int erro = escreveTudo(arquivo.fd(), conteudo); erro != 0) falhaDoSistema(erro);
  // After EINTR the descriptor is gone all the same and nothing is lost.
  if (const int erro = arquivo.fecha(); erro != 0) falhaDoSistema(erro);
}

std::string nomePadraoArquivoPeso() {
  constexpr const char* kNome = "PesoLido.txt";
  // The home the user's session says, as every other program takes it.
  if (const char* casa = std::getenv("HOME"); casa && casa[0] == '/')
    return (std::filesystem::path(casa) / kNome).string();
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

}  // namespace platform
