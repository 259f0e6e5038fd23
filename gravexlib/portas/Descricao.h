// What `gravex ports` tells about one serial port, as plain data and pure
// rules, so that what libserialport finds and what a test makes up go
// through the same code.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace portas {

enum class Tipo { Nativa, Usb, Bluetooth, Outra };

// One serial port as the system describes it.
struct PortaEncontrada {
  std::string dispositivo;  // /dev/ttyUSB0
  Tipo tipo = Tipo::Outra;
  std::optional<int> vid, pid;  // USB vendor and product IDs
  std::string fabricante, produto, serie;
  std::string descricaoDoSistema;  // libserialport's own one-line description
  std::string nomeEstavel;         // /dev/serial/by-id/... pointing at it, "" when none
};

// Why this user may not open a port.
enum class Impedimento {
  Nenhum,
  Ausente,        // the device node is gone
  ForaDoGrupo,    // the device's group (dialout) would allow it, and we are not in it
  GrupoNaoAtivo,  // in the group by the group database, not yet in this session
  SemPermissao,   // denied for another reason (owner, mode)
  Brltty,         // the braille service holds it open
  Ocupada,        // another program holds it (TIOCEXCL, flock or EBUSY)
};

// A process that holds the device open.
struct Detentor {
  int pid = 0;
  std::string nome;  // its command name (/proc/PID/comm)
};

// What was seen about a device, without judging it yet.
struct FatosDeAcesso {
  bool existe = true;
  int erroDeAcesso = 0;            // errno of access(R_OK|W_OK) or of the open, 0 when it opened
  std::string grupo;               // the device's group by name ("dialout")
  bool grupoNoProcesso = false;    // this process has that group
  bool grupoNoCadastro = false;    // the group database lists the user in it
  bool exclusiva = false;          // TIOCEXCL set by another program
  bool travada = false;            // an flock held by another program
  std::vector<Detentor> detentores;
};

struct Acesso {
  Impedimento impedimento = Impedimento::Nenhum;
  std::string porque;  // "" when it may be opened
  bool podeAbrir() const { return impedimento == Impedimento::Nenhum; }
};

// The judgement over the facts, most specific reason first: brltty before a
// plain busy port, the dialout group before a plain "permission denied".
Acesso avaliaAcesso(const FatosDeAcesso& fatos, const std::string& dispositivo);

// A short word for the impediment, for scripts ("dialout", "busy", ...).
const char* codigoDoImpedimento(Impedimento i);

// One line saying what is plugged in: maker and product, IDs, serial number;
// the system's description when it knows no USB details.
std::string descricao(const PortaEncontrada& porta);

// "native", "usb", "bluetooth", "other".
const char* nomeDoTipo(Tipo tipo);

// The name a mapping should use: the stable one when there is one.
std::string nomePreferido(const PortaEncontrada& porta);

// The /dev/serial/by-id link (link path, resolved target) that points at
// `dispositivo` (a resolved path); "" when none does. Of several, the first by
// name, so the answer is the same every time.
std::string nomeEstavelDe(const std::string& dispositivo,
                          const std::vector<std::pair<std::string, std::string>>& ligacoes);

}  // namespace portas
