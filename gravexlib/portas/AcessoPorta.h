// Whether this user may open a serial device now, and if not why: the facts
// are gathered here, judged by avaliaAcesso (Descricao.h).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "gravexlib/portas/Descricao.h"

namespace portas {

// The processes other than this one that hold `dispositivo` open, found by
// the links in /proc/*/fd (only those this user may look into).
std::vector<Detentor> detentoresDe(const std::string& dispositivo,
                                   const std::filesystem::path& proc = "/proc");

// Looks at the device: its group against ours, access(2), and, when that
// allows it, one short open (O_NONBLOCK, no controlling terminal) to see
// whether another program holds it exclusively or locked. The port's
// settings are not changed.
FatosDeAcesso observaAcesso(const std::string& dispositivo);

}  // namespace portas
