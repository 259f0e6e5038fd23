// The serial ports of this machine, as libserialport finds them, with their
// stable /dev/serial/by-id names.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "gravexlib/portas/Descricao.h"

namespace portas {

inline constexpr const char* kPastaPorId = "/dev/serial/by-id";

// Every serial port the system knows, sorted by device; empty (never an
// error) on a machine without any or where the system cannot be asked.
std::vector<PortaEncontrada> listaPortas(const std::filesystem::path& pastaPorId = kPastaPorId);

// The links in `pasta` with the device each resolves to: (link, target).
// Dangling links and a missing folder give nothing.
std::vector<std::pair<std::string, std::string>> ligacoesPorId(const std::filesystem::path& pasta = kPastaPorId);

// `dispositivo` with every link resolved ("" stays ""); itself when it
// cannot be resolved.
std::string resolvido(const std::string& dispositivo);

}  // namespace portas
