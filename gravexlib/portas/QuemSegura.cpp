/*
 * Finds which processes hold a serial device open by walking /proc. Each numeric directory's fd
 * links are compared with the device's canonical path, and a process whose fd folder is refused to
 * this user is only counted as hidden. The flocks in /proc/locks then narrow the list to the lock
 * holders when there are any, adding those whose descriptors could not be read. The result, sorted
 * by pid, is put into words by quemSegura, which falls back to a hint about other users when no
 * holder is visible.
 */
#include "gravexlib/portas/QuemSegura.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/Texto.h"
#include "platform/Traducao.h"

namespace portas {

namespace {

bool soDigitos(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The processes that hold an flock on the device node, from `locks`
// (/proc/locks: "1: FLOCK  ADVISORY  WRITE 812 00:05:1234 0 EOF", the
// device of the node's file system and its inode); waiters ("->") are not.
std::set<int> quemTrava(const std::string& dispositivo, const std::filesystem::path& locks) {
  std::set<int> pids;
  struct stat no {};
  if (::stat(dispositivo.c_str(), &no) != 0) return pids;
  char alvo[64];
  // Built in /proc/locks' own form, device numbers in hex and the inode in decimal: major 0, minor
  // 5, inode 1234 gives "00:05:1234", compared as a whole with the sixth field.
  std::snprintf(alvo, sizeof alvo, "%02x:%02x:%llu", major(no.st_dev), minor(no.st_dev),
                static_cast<unsigned long long>(no.st_ino));
  std::ifstream arquivo(locks);
  for (std::string linha; std::getline(arquivo, linha);) {
    std::istringstream campos(linha);
    std::string numero, tipo, modo, acesso, pid, onde;
    if (!(campos >> numero >> tipo) || tipo == "->" || tipo != "FLOCK") continue;
    if (!(campos >> modo >> acesso >> pid >> onde) || onde != alvo) continue;
    if (const auto n = platform::inteiro(pid, 1, INT_MAX)) pids.insert(static_cast<int>(*n));
  }
  return pids;
}

std::string nomeDoProcesso(const std::filesystem::path& pasta) {
  std::string nome;
  std::ifstream comm(pasta / "comm");
  std::getline(comm, nome);
  return nome;
}

}  // namespace

Detentores procuraDetentores(const std::string& dispositivo, const std::filesystem::path& proc) {
  Detentores detentores;
  std::error_code semAlvo;
  const auto canonico = std::filesystem::canonical(dispositivo, semAlvo);
  // When the path cannot be resolved (no such device), the fd links are compared with the path
  // exactly as given.
  const std::string alvo = semAlvo ? dispositivo : canonico.string();
  const std::string eu = std::to_string(getpid());
  std::error_code erro;
  for (std::filesystem::directory_iterator it(proc, erro), fim; !erro && it != fim; it.increment(erro)) {
    const std::string pid = it->path().filename().string();
    // Entries that are not pids (self, sys, locks) are skipped, and so is this process, which may
    // itself have the device open.
    if (!soDigitos(pid) || pid == eu) continue;
    std::error_code e;
    std::filesystem::directory_iterator fd(it->path() / "fd", e);
    // A process that ended meanwhile is gone (ENOENT); one we may not look
    // into is not.
    if (e == std::errc::permission_denied || e == std::errc::operation_not_permitted) ++detentores.ocultos;
    for (std::filesystem::directory_iterator fimFd; !e && fd != fimFd; fd.increment(e)) {
      std::error_code l;
      // A descriptor closed meanwhile fails here and is skipped instead of ending the scan.
      const auto destino = std::filesystem::read_symlink(fd->path(), l);
      if (l || destino.string() != alvo) continue;
      Detentor d;
      d.pid = static_cast<int>(platform::inteiro(pid, 1, INT_MAX).value_or(0));
      d.nome = nomeDoProcesso(it->path());
      detentores.vistos.push_back(std::move(d));
      // One matching descriptor is enough, so each process is listed once however many it has.
      break;
    }
  }
  // Whoever holds the lock is the one that keeps others out (a pty's
  // emulator, say, only keeps its line open); its name is there to read
  // even when its descriptors are not.
  const std::set<int> travadores = quemTrava(dispositivo, proc / "locks");
  if (!travadores.empty()) {
    // When some hold the lock, processes that merely keep the device open are dropped.
    std::erase_if(detentores.vistos, [&](const Detentor& d) { return !travadores.count(d.pid); });
    for (const int pid : travadores) {
      const bool visto = std::any_of(detentores.vistos.begin(), detentores.vistos.end(),
                                     [pid](const Detentor& d) { return d.pid == pid; });
      // A lock holder whose descriptors were hidden is added with its name from comm, which stays
      // readable; this process is never added.
      if (!visto && pid != getpid()) detentores.vistos.push_back({pid, nomeDoProcesso(proc / std::to_string(pid))});
    }
  }
  std::sort(detentores.vistos.begin(), detentores.vistos.end(),
            [](const Detentor& a, const Detentor& b) { return a.pid < b.pid; });
  return detentores;
}

std::string quemSegura(const Detentores& detentores, const std::string& dispositivo) {
  std::string quem;
  for (const auto& d : detentores.vistos)
    quem += (quem.empty() ? "" : ", ") + (d.nome.empty() ? std::string("?") : d.nome) + " (pid " +
            std::to_string(d.pid) + ")";
  if (!quem.empty()) return quem;
  // The hint about another user appears only when some process's descriptors were refused.
  if (detentores.ocultos > 0)
    return platform::formata(_("another program, perhaps of another user (this user cannot see which: sudo fuser -v %s tells)"),
                             dispositivo);
  return _("another program");
}

std::string quemSegura(const std::string& dispositivo, const std::filesystem::path& proc) {
  return quemSegura(procuraDetentores(dispositivo, proc), dispositivo);
}

}  // namespace portas
