// The few file operations our settings file, weight file and the service's
// state file share: a descriptor that closes itself, a write that finishes,
// a whole-file replacement that never leaves a torn file, and the rule that
// decides whether a file can be redirected by someone else.
//
// Every function reports the system's error number (0 for success) rather
// than throwing: each caller turns it into its own failure text.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// One open descriptor, closed when the holder goes.
class Descritor {
 public:
  explicit Descritor(int fd = -1) : fd_(fd) {}
  Descritor(Descritor&& outro) noexcept : fd_(outro.solta()) {}
  Descritor& operator=(Descritor&& outro) noexcept;
  Descritor(const Descritor&) = delete;
  Descritor& operator=(const Descritor&) = delete;
  ~Descritor();

  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int solta() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now: 0, or the error number of close() (EINTR counts as closed).
  int fecha();

 private:
  int fd_;
};

// open() retried on EINTR.
Descritor abre(const char* caminho, int modos, mode_t permissoes = 0);

// Writes every byte, retrying short writes and EINTR. 0 or the error number.
int escreveTudo(int fd, std::string_view bytes);

// Reads to the end into `bytes`. 0, the error number, or EFBIG once more
// than `limite` bytes came (what was read is then kept, cut to `limite`).
int leTudo(int fd, std::string& bytes, std::size_t limite);

// The process's file-creation mask, read without changing it.
mode_t mascaraDeCriacao();

// The owner a replacing file should take over from the file it replaces.
struct Dono {
  uid_t uid;
  gid_t gid;
};

// Replaces `alvo` as a whole: the bytes go to a new file beside it, with a
// name nobody can predict (".<name>." twelve random letters or digits
// ".novo", created 0600 with
// O_CREAT|O_EXCL|O_NOFOLLOW), which then gets `modo` (and `dono` where the
// system lets us set it), is flushed to the disk and renamed over `alvo`.
// After a crash `alvo` holds the old bytes or the new ones, never a torn or
// empty file. The folder is flushed after the rename too, so the new name is
// as durable as the bytes once this returns; a folder that cannot be flushed
// (some file systems refuse) does not fail the write, since the bytes are
// safe and the name follows at the system's next flush.
//
// A link named `alvo` is replaced, never followed: callers that mean to keep
// a link pass its target. Leftovers of our own earlier writes that were
// killed halfway are removed first (see removeSobras). 0 or the error number.
int gravaAoLado(const std::filesystem::path& alvo, std::string_view conteudo, mode_t modo,
                std::optional<Dono> dono = std::nullopt);

// Removes the temporary files an interrupted gravaAoLado left beside `alvo`:
// only names of our pattern, only regular files of the running user, and only
// those no live writer holds (each writer keeps its temporary file locked).
void removeSobras(const std::filesystem::path& alvo);

// Why a file may not be used although the system would let us open it:
// someone else could have pointed it elsewhere or planted it for us.
enum class Redirecionamento {
  Nenhum,
  LigacaoAlheia,  // a symbolic link that belongs neither to us nor to root
  ArquivoAlheio,  // another user's file in a folder others may write to
};

// The link rule, from the lstat() of the name: a symbolic link must belong to
// the running user or to root.
Redirecionamento avaliaLigacao(const struct stat& daLigacao);

// The planted-file rule, from the fstat() of the opened (or found) file and
// the folder that holds it: a file of another user in a folder others may
// write to (as /tmp) is refused.
Redirecionamento avaliaArquivo(const struct stat& doArquivo, const std::filesystem::path& pasta);

// An existing file opened under both rules: a link is followed only when
// avaliaLigacao allows it (else O_NOFOLLOW), and the opened file must pass
// avaliaArquivo in the folder where it really lies. On a refusal `recusa`
// says why; on the system's failure `erro` holds its number.
struct Abertura {
  Descritor descritor;
  struct stat info {};
  Redirecionamento recusa = Redirecionamento::Nenhum;
  int erro = 0;
};
Abertura abreSemDesvio(const std::filesystem::path& caminho, int modos);

}  // namespace platform
