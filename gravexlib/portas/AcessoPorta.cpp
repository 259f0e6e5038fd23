/*
 * Gathers the facts that avaliaAcesso later judges, in a fixed order: a stat for existence and
 * group, that group against both the process and the group database, the processes holding the
 * device, an effective access check, and only then one short nonblocking open. Each failing step
 * stores errno in erroDeAcesso and returns early, so the fields of later steps keep their
 * defaults.
 */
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
#include "gravexlib/portas/QuemSegura.h"
#include "platform/Arquivos.h"
#include "platform/Texto.h"

namespace portas {

namespace {

// True when the process holds the group now, as effective group or supplementary group;
// getgroups(0) first gives the count, and a failing or empty list counts as not holding it.
bool temGrupo(gid_t grupo) {
  if (getegid() == grupo) return true;
  const int n = getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> grupos(static_cast<size_t>(n));
  const int lidos = getgroups(n, grupos.data());
  return lidos > 0 && std::find(grupos.begin(), grupos.begin() + lidos, grupo) != grupos.begin() + lidos;
}

// True when the user database puts the effective user in the group, as primary group or listed
// member; unlike temGrupo this does not depend on when the session began.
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
  return procuraDetentores(dispositivo, proc).vistos;
}

FatosDeAcesso observaAcesso(const std::string& dispositivo) {
  FatosDeAcesso f;
  struct stat info {};
  if (::stat(dispositivo.c_str(), &info) != 0) {
    // Only ENOENT and ENOTDIR mean the node is absent; any other stat error leaves existe true
    // with its errno recorded.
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
  // A failing ioctl counts as not exclusive.
  f.exclusiva = ::ioctl(d.fd(), TIOCGEXCL, &exclusivo) == 0 && exclusivo;
  // Only EWOULDBLOCK marks the lock as held elsewhere; other flock errors leave travada false.
  if (::flock(d.fd(), LOCK_EX | LOCK_NB) != 0)
    f.travada = errno == EWOULDBLOCK;
  else
    ::flock(d.fd(), LOCK_UN);
  return f;
}

}  // namespace portas
