#include "gravexlib/portas/QuemSegura.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <system_error>

#include "platform/Texto.h"
#include "platform/Traducao.h"

namespace portas {

namespace {

bool soDigitos(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Detentores procuraDetentores(const std::string& dispositivo, const std::filesystem::path& proc) {
  Detentores detentores;
  std::error_code semAlvo;
  const auto canonico = std::filesystem::canonical(dispositivo, semAlvo);
  const std::string alvo = semAlvo ? dispositivo : canonico.string();
  const std::string eu = std::to_string(getpid());
  std::error_code erro;
  for (std::filesystem::directory_iterator it(proc, erro), fim; !erro && it != fim; it.increment(erro)) {
    const std::string pid = it->path().filename().string();
    if (!soDigitos(pid) || pid == eu) continue;
    std::error_code e;
    std::filesystem::directory_iterator fd(it->path() / "fd", e);
    // A process that ended meanwhile is gone (ENOENT); one we may not look
    // into is not.
    if (e == std::errc::permission_denied || e == std::errc::operation_not_permitted) ++detentores.ocultos;
    for (std::filesystem::directory_iterator fimFd; !e && fd != fimFd; fd.increment(e)) {
      std::error_code l;
      const auto destino = std::filesystem::read_symlink(fd->path(), l);
      if (l || destino.string() != alvo) continue;
      Detentor d;
      d.pid = static_cast<int>(platform::inteiro(pid, 1, INT_MAX).value_or(0));
      std::ifstream comm(it->path() / "comm");
      std::getline(comm, d.nome);
      detentores.vistos.push_back(std::move(d));
      break;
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
  if (detentores.ocultos > 0)
    return platform::formata(_("another program, perhaps of another user (this user cannot see which: sudo fuser -v %s tells)"),
                             dispositivo);
  return _("another program");
}

std::string quemSegura(const std::string& dispositivo, const std::filesystem::path& proc) {
  return quemSegura(procuraDetentores(dispositivo, proc), dispositivo);
}

}  // namespace portas
