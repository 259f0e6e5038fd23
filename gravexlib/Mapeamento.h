// The port mapping: which device (or the simulated scale) stands behind a
// port name such as "COM1", read from the user's Gravex.conf. A line looks
// like "COM1=/dev/ttyUSB0 9600 8N1 timeout=1000 protocol=command" or
// "COM3=sim", either with what people call the scale and where it stands:
// name=Padaria place="Expedição 2".
#pragma once

#include <filesystem>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gravexlib/protocolos/Protocolo.h"

namespace gravexlib {

// Line settings of a serial port (a protocol names the ones its scales
// often use).
using protocolos::LinhaSerial;

// What stands behind one port name.
struct Destino {
  bool simulada = false;
  std::string dispositivo;  // a device path or a network address (tcp://, rfc2217://) unless simulated
  LinhaSerial linha;
  std::optional<int> timeoutMs;  // none: the mode's own default
  protocolos::Configuracao protocolo;  // enq unless the line says protocol=
  int linhaDoArquivo = 0;        // 0 for a default or a device path
  std::string nome;   // name=: what people call the scale, UTF-8; "" for none
  std::string lugar;  // place=: where it stands, UTF-8; "" for none
};

struct Mapeamento {
  std::map<std::string, Destino> portas;
  std::vector<std::string> avisos;  // "<file>:<line>: <what>"
  std::string arquivo;              // the file read, "" when there was none
};

// The computer's mapping file, for users without one of their own.
inline constexpr const char* kMapeamentoDoSistema = "/etc/gravex/Gravex.conf";

// The user's own mapping file: Gravex.conf in $XDG_CONFIG_HOME or
// ~/.config; empty when there is no home.
std::filesystem::path arquivoDoUsuario();

// The mapping file: $GRAVEX_CONF when set, else Gravex.conf in
// $XDG_CONFIG_HOME or ~/.config, else `doSistema` when that one exists.
std::filesystem::path arquivoDeMapeamento(const std::filesystem::path& doSistema = kMapeamentoDoSistema);

// Parses the text of a mapping file named `arquivo` (for the warnings) over
// the defaults: "COM1" to "COM8" on /dev/ttyS0 to /dev/ttyS7 at 9600 8N1.
// A malformed line gives a warning and is otherwise ignored.
Mapeamento interpretaMapeamento(const std::string& texto, const std::string& arquivo);

// Reads the mapping file now; without a file, the defaults.
Mapeamento carregaMapeamento();

// The same, shared: a program that opens ports again and again (the
// service) gets the parsed file it had while the file is unchanged, without
// a copy.
std::shared_ptr<const Mapeamento> mapeamentoAtual();

// The destination of a port name: its mapping, else a device path used as
// it is (at 9600 8N1); none for an unknown name.
std::optional<Destino> resolve(const Mapeamento& mapa, const std::string& nome);

// Why `texto` cannot be a scale's name or place (`chave`: "name",
// "place"): empty, not UTF-8, too long, or holding a control character
// (line ends, tabs, C1 and bidirectional controls); none when it can.
std::optional<std::string> queixaDoTexto(std::string_view chave, std::string_view texto);

// `texto` as a value of name= or place= reads back: as it is when it holds
// no blank, quote or backslash, else in double quotes, a quote inside as
// \" and a backslash as \\ (two of them).
std::string textoCitado(std::string_view texto);

// What people call the scale at `porta` and where it stands, by the
// mapping in force; empty for none (a port without them, a device path).
struct NomeDaBalanca {
  std::string nome, lugar;
};
NomeDaBalanca nomeDaBalanca(const std::string& porta);

// True when the line settings are ones the serial layer can set.
bool velocidadeSuportada(int baud);

}  // namespace gravexlib
