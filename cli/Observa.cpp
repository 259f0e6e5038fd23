#include "cli/Observa.h"

#include <ostream>
#include <sstream>

#include "cli/Interrupcao.h"
#include "cli/VistaAoVivo.h"
#include "cli/Visivel.h"
#include "platform/LeituraLocal.h"
#include "platform/Traducao.h"

namespace cli {

int observa(const Comando& c, const std::filesystem::path& diretorio, std::ostream& saida, std::ostream& erros,
            bool terminal) {
  const std::string porta = c.porta.value_or("COM1");
  const int32_t modelo = c.modelo.value_or(0);
  const int32_t modo = c.modo.value_or(1);
  auto balanca = platform::BalancaLocal::vincula(c.biblioteca, diretorio);
  {
    std::istringstream avisos(balanca.avisos());
    for (std::string l; std::getline(avisos, l);)
      if (!l.empty()) erros << platform::formata(_("gravex: warning: %s\n"), visivel(l));
  }
  Interrupcao interrupcao;
  balanca.abrePorta(porta, modelo, modo);

  VistaAoVivo vista(saida, terminal);
  try {
    while (!interrupcao.pedida() && (c.contagem == 0 || vista.leituras() < c.contagem)) {
      const std::string peso = balanca.lePorta();
      if (!peso.empty()) {
        vista.peso(peso);
      } else {
        // A reading without a frame: no answer, a broken or garbled frame,
        // a device gone. The library says which when it can.
        const std::string porque = balanca.motivo();
        vista.semPeso(porque.empty() ? platform::formata(_("no answer from %s"), porta) : porque);
      }
    }
  } catch (...) {
    try {
      balanca.fechaPorta();
    } catch (...) {
    }
    throw;
  }
  balanca.fechaPorta();
  vista.encerra();
  return 0;
}

}  // namespace cli
