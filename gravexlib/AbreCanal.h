// What a command names (a port name, a device path, a network address) as
// the path to open, with the mapping's settings and the ones given over
// them; opened as a Canal of the right kind.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gravexlib/Canal.h"
#include "gravexlib/CanalRede.h"
#include "gravexlib/Mapeamento.h"

namespace gravexlib {

struct AlvoDoCanal {
  std::string nome;                   // as the user gave it
  std::optional<EnderecoRede> rede;   // else a serial device
  std::string dispositivo;
  LinhaSerial linha;
  std::string protocolo;              // "" for the default framing
};

// Resolves `nome` by the mapping (a device path or an address stands for
// itself); `baud`, `formato` ("7E1") and `protocolo` override. Throws
// FalhaAbertura for an unknown name or bad settings.
AlvoDoCanal alvoDoCanal(const std::string& nome, std::optional<int> baud = {},
                        const std::optional<std::string>& formato = {},
                        const std::optional<std::string>& protocolo = {});

// "COM1: /dev/ttyUSB0 9600 8N1", "tcp://10.0.0.5:4001".
std::string descricaoDoAlvo(const AlvoDoCanal& alvo);

// Opens the path before `prazo` and sets its line. Throws FalhaAbertura.
std::unique_ptr<Canal> abreCanal(const AlvoDoCanal& alvo, Prazo prazo);

// Feeds bytes as they come to the protocol's parser; gives the frames they
// complete, as the parser reads them.
using MarcadorDeQuadros = std::function<std::vector<std::string>(std::string_view)>;
MarcadorDeQuadros marcadorDeQuadros(const AlvoDoCanal& alvo);

}  // namespace gravexlib
