// Detection on what a command or a window names (a port name, a device, a
// network address): the path opened and set as its kind needs, and the
// words of the mapping line for what was found. Shared by gravex detect and
// the workbench, so both find and write the same.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gravexlib/AbreCanal.h"
#include "gravexlib/Deteccao.h"

namespace gravexlib {

// Opens `alvo` (throws FalhaAbertura) and runs the sweep on it: a raw TCP
// path is tried at whatever the far end is, an RFC 2217 server is given time
// to apply each setting.
Deteccao detectaNoAlvo(const AlvoDoCanal& alvo, std::function<bool()> interrompida,
                       std::function<void(const Progresso&)> progresso);

// The words after "PORT=" for what was found: device, then baud and format
// where the path has a line, then protocol= unless it is the default.
std::vector<std::string> palavrasDoAchado(const AlvoDoCanal& alvo, const Deteccao& d);

// "9600 8N1".
std::string textoDaLinha(const LinhaSerial& linha);

}  // namespace gravexlib
