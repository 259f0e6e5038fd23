// What a command or a mapping names (a port name, a device path, a network
// address) as the byte path to open, with the mapping's settings and the
// ones given over them; opened as a Canal of the right kind. One place for
// the choice between a serial device and a socket.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gravexlib/Canal.h"
#include "gravexlib/Mapeamento.h"

namespace gravexlib {

// How long connecting to a device server may take when the mapping gives no
// timeout.
inline constexpr int kPrazoDeConexaoMs = 2000;

// Opens the path `destino` names before `prazo` and sets its line: a serial
// device, or tcp:// and rfc2217:// addresses. Throws FalhaAbertura.
std::unique_ptr<Canal> abreCanal(const Destino& destino, Prazo prazo);

// True when `destino` is a network address rather than a device.
bool destinoDeRede(const Destino& destino);

struct AlvoDoCanal {
  std::string nome;  // as the user gave it
  Destino destino;
};

// Resolves `nome` by the mapping (a device path or an address stands for
// itself at 9600 8N1); `baud`, `formato` ("7E1") and `protocolo` override.
// Throws FalhaAbertura for an unknown name, the simulated scale or bad
// settings.
AlvoDoCanal alvoDoCanal(const std::string& nome, std::optional<int> baud = {},
                        const std::optional<std::string>& formato = {},
                        const std::optional<std::string>& protocolo = {});

// "COM1: /dev/ttyUSB0 9600 8N1", "tcp://10.0.0.5:4001".
std::string descricaoDoAlvo(const AlvoDoCanal& alvo);

// Feeds bytes as they come to the destination protocol's reader; gives the
// readings they complete, as text ("1.250 kg [ok]"). No bytes: the line went
// quiet, so a frame that may end there ends.
using MarcadorDeQuadros = std::function<std::vector<std::string>(std::string_view)>;
MarcadorDeQuadros marcadorDeQuadros(const Destino& destino);

}  // namespace gravexlib
