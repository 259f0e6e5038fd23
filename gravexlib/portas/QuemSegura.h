// Who holds a serial device open: the processes whose descriptors point at
// it, found through /proc. Plain C++ and no library beyond the standard one,
// so that libGravex.so names the holder of a busy port (gravex read,
// monitor, detect), as `gravex ports` and the workbench do.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "gravexlib/portas/Descricao.h"

namespace portas {

struct Detentores {
  std::vector<Detentor> vistos;  // other than this process, by pid
  // Processes whose descriptors this user may not look into (another
  // user's, without root): one of them may hold it too.
  int ocultos = 0;
};

// The processes other than this one that hold `dispositivo` (a device or a
// link to one) open; when some hold an flock on it (/proc/locks), those
// alone: they are the ones that keep others out.
Detentores procuraDetentores(const std::string& dispositivo, const std::filesystem::path& proc = "/proc");

// Who holds it, in words: "gravex-service (pid 4242)", several joined by
// commas; when nobody this user can see holds it, says that it may be a
// program of another user (or just "another program" when every process
// could be inspected).
std::string quemSegura(const std::string& dispositivo, const std::filesystem::path& proc = "/proc");
std::string quemSegura(const Detentores& detentores, const std::string& dispositivo);

}  // namespace portas
