// The scales a technician can reach from here, one row each: this
// computer's serial ports (with the names the mapping gives them, who may
// open them and who holds them), network addresses typed in, and the
// scales a gravex-service offers. Rows are made by pure functions of what
// was found, so a test can give them any machine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gravexlib/Mapeamento.h"
#include "gravexlib/portas/Descricao.h"

namespace bancada {

struct BalancaAlcancavel {
  enum class Origem { Serial, Rede, Servico } origem = Origem::Serial;
  std::string onde;        // what detection and the live view open: device, address, or the mapped name
  std::string mapeadaComo; // "COM1, COM3": the names the mapping gives it
  std::string descricao;   // what is plugged in, or the service's last reading
  std::string acesso;      // "" when it may be opened, else why not
  std::string detentores;  // "ModemManager (812)": the processes that hold it
};

// A serial port of this computer: `fatos` as portas::observaAcesso saw them.
BalancaAlcancavel linhaDaPorta(const portas::PortaEncontrada& porta, const gravexlib::Mapeamento& mapa,
                               const portas::FatosDeAcesso& fatos);

// What was typed in: a tcp:// or rfc2217:// address, or the path of a
// device the system does not list (a port behind an unusual driver, a
// pseudo-terminal), looked at now. Throws platform::Falha for anything else.
BalancaAlcancavel linhaDoEndereco(const std::string& endereco, const gravexlib::Mapeamento& mapa);

// Every serial port of this computer, looked at now.
std::vector<BalancaAlcancavel> portasDestaMaquina(const gravexlib::Mapeamento& mapa);

// The rows of the service's GET /api/balancas answer; throws platform::Falha
// for a body that is not one.
std::vector<BalancaAlcancavel> balancasDoCorpo(std::string_view corpo, const std::string& urlServico);

// Asks the service at `urlServico` (its SOAP endpoint, credentials in it as
// gravex puts them) for its scales. Throws platform::Falha saying why not.
std::vector<BalancaAlcancavel> balancasDoServico(const std::string& urlServico);

}  // namespace bancada
