#include "cli/Observa.h"

#include <poll.h>

#include <chrono>
#include <ostream>
#include <sstream>

#include "cli/Interrupcao.h"
#include "cli/VistaAoVivo.h"
#include "cli/Visivel.h"
#include "platform/LeituraLocal.h"
#include "scale/GravexExtensoes.h"
#include "platform/Traducao.h"

namespace cli {

namespace {

// A reading that fails at once (a device gone, a server away) is not tried
// again at once: the watch would spin. A pause this long still finds a
// device that comes back well within a second.
constexpr auto kPausaAposFalhaRapida = std::chrono::milliseconds(200);

}  // namespace

int observa(const Comando& c, const std::filesystem::path& diretorio, std::ostream& saida, std::ostream& erros,
            bool terminal) {
  const std::string porta = c.porta.value_or("COM1");
  const int32_t modelo = c.modelo.value_or(0);
  const int32_t modo = c.modo.value_or(1);
  auto balanca = platform::BalancaLocal::vincula(c.biblioteca, diretorio);
  {
    std::istringstream avisos(balanca.avisos());
    for (std::string l; std::getline(avisos, l);)
      if (!l.empty()) erros << _("gravex: warning: ") << visivel(l) << '\n';
  }
  Interrupcao interrupcao;
  balanca.abrePorta(porta, modelo, modo);

  VistaAoVivo vista(saida, terminal);
  try {
    while (!interrupcao.pedida() && (c.contagem == 0 || vista.leituras() < c.contagem)) {
      const auto inicio = std::chrono::steady_clock::now();
      const std::string peso = balanca.lePorta();
      if (!peso.empty()) {
        vista.peso(peso);
      } else {
        // A reading without a frame: no answer, a broken or garbled frame,
        // a device gone. The library says which when it can.
        std::string porque = balanca.motivo();
        if (porque.empty()) porque = _("no answer from ") + porta;
        // The path itself is gone (a device unplugged, a server away): said
        // apart, as the state the service reports too.
        if (const auto tipada = balanca.leituraTipada(); tipada && tipada->estado == GRAVEX_ESTADO_DESCONECTADA)
          porque = _("disconnected: ") + porque;
        vista.semPeso(porque);
        const auto levou = std::chrono::steady_clock::now() - inicio;
        if (levou < kPausaAposFalhaRapida) {
          pollfd p{interrupcao.fd(), POLLIN, 0};
          poll(&p, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kPausaAposFalhaRapida - levou).count()));
        }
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
