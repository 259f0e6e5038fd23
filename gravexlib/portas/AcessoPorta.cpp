#include "gravexlib/portas/AcessoPorta.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "gravexlib/portas/Descoberta.h"
#include "platform/Arquivos.h"
#include "platform/Texto.h"

namespace portas {

namespace {

bool soDigitos(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool temGrupo(gid_t grupo) {
  if (getegid() == grupo) return true;
  const int n = getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> grupos(static_cast<size_t>(n));
  const int lidos = getgroups(n, grupos.data());
  return lidos > 0 && std::find(grupos.begin(), grupos.begin() + lidos, grupo) != grupos.begin() + lidos;
}

bool cadastradoNoGrupo(const group& g) {
  const passwd* usuario = getpwuid(geteuid());
  if (!usuario) return false;
  if (usuario->pw_gid == g.gr_gid) return true;
  for (char** membro = g.gr_mem; membro && *membro; ++membro)
    if (std::strcmp(*membro, usuario->pw_name) == 0) return true;
  return false;
}

}  // namespace

std::vector<Detentor> detentoresDe(const std::string& dispositivo, const std::filesystem::path& proc) {
  std::vector<Detentor> detentores;
  const std::string alvo = resolvido(dispositivo);
  const std::string eu = std::to_string(getpid());
  std::error_code erro;
  for (std::filesystem::directory_iterator it(proc, erro), fim; !erro && it != fim; it.increment(erro)) {
    const std::string pid = it->path().filename().string();
    if (!soDigitos(pid) || pid == eu) continue;
    std::error_code e;
    for (std::filesystem::directory_iterator fd(it->path() / "fd", e), fimFd; !e && fd != fimFd; fd.increment(e)) {
      std::error_code l;
      const auto destino = std::filesystem::read_symlink(fd->path(), l);
      if (l || destino.string() != alvo) continue;
      Detentor d;
      d.pid = static_cast<int>(platform::inteiro(pid, 1, INT_MAX).value_or(0));
      std::ifstream comm(it->path() / "comm");
      std::getline(comm, d.nome);
      detentores.push_back(std::move(d));
      break;
    }
  }
  return detentores;
}

FatosDeAcesso observaAcesso(const std::string& dispositivo) {
  FatosDeAcesso f;
  struct stat info {};
  if (::stat(dispositivo.c_str(), &info) != 0) {
    f.existe = errno != ENOENT && errno != ENOTDIR;
    f.erroDeAcesso = errno;
    return f;
  }
  if (const group* g = getgrgid(info.st_gid)) {
    f.grupo = g->gr_name;
    f.grupoNoCadastro = cadastradoNoGrupo(*g);
  }
  f.grupoNoProcesso = temGrupo(info.st_gid);
  f.detentores = detentoresDe(dispositivo);
  if (::faccessat(AT_FDCWD, dispositivo.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
    f.erroDeAcesso = errno;
    return f;
  }
  platform::Descritor d = platform::abre(dispositivo.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (!d) {
    f.erroDeAcesso = errno;
    return f;
  }
  // Root gets past TIOCEXCL: ask for it instead. The lock is the one our
  // scale library takes; taken here, it is let go at once.
  int exclusivo = 0;
  f.exclusiva = ::ioctl(d.fd(), TIOCGEXCL, &exclusivo) == 0 && exclusivo;
  if (::flock(d.fd(), LOCK_EX | LOCK_NB) != 0)
    f.travada = errno == EWOULDBLOCK;
  else
    ::flock(d.fd(), LOCK_UN);
  return f;
}

}  // namespace portas
