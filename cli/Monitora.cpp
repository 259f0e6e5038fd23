#include "cli/Monitora.h"

#include <chrono>
#include <memory>
#include <ostream>
#include <thread>

#include "cli/Interrupcao.h"
#include "cli/Monitor.h"
#include "gravexlib/AbreCanal.h"
#include "platform/Traducao.h"

namespace cli {

namespace {

using Relogio = std::chrono::steady_clock;
// Short waits, so that Ctrl-C is seen at once whatever the path.
constexpr auto kFatia = std::chrono::milliseconds(100);
constexpr auto kNovaTentativa = std::chrono::milliseconds(500);
constexpr auto kPrazoDeConexao = std::chrono::milliseconds(gravexlib::kPrazoDeConexaoMs);

}  // namespace

int monitora(const Comando& c, std::ostream& saida, std::ostream& erros, bool terminal) {
  const auto alvo = gravexlib::alvoDoCanal(*c.porta, c.baud, c.formato, c.protocolo);
  Interrupcao interrupcao;
  const auto inicio = Relogio::now();
  auto canal = gravexlib::abreCanal(alvo.destino, Relogio::now() + kPrazoDeConexao);
  auto quadros = gravexlib::marcadorDeQuadros(alvo.destino);
  VistaDoMonitor vista(saida, terminal, gravexlib::descricaoDoAlvo(alvo));
  std::string vindos;
  auto proximaTentativa = Relogio::now();
  while (!interrupcao.pedida()) {
    if (!canal) {
      if (Relogio::now() < proximaTentativa) {
        std::this_thread::sleep_for(kFatia);
        continue;
      }
      try {
        canal = gravexlib::abreCanal(alvo.destino, Relogio::now() + kPrazoDeConexao);
        vista.aviso(Relogio::now() - inicio, _("back: ") + canal->descricao());
      } catch (const std::exception&) {
        proximaTentativa = Relogio::now() + kNovaTentativa;
      }
      continue;
    }
    const auto espera = canal->aguardaBytes(Relogio::now() + kFatia);
    if (espera == gravexlib::Espera::Prazo) continue;
    vindos.clear();
    const bool vivo = espera == gravexlib::Espera::Pronto && canal->recolhe(vindos);
    const auto quando = Relogio::now() - inicio;
    if (!vindos.empty()) {
      vista.bytes(quando, vindos);
      if (quadros)
        for (const auto& q : quadros(vindos)) vista.quadro(quando, q);
    }
    if (!vivo) {
      vista.aviso(quando, _("lost: ") + canal->descricao() + _(" (opened again when it is back)"));
      canal.reset();
      proximaTentativa = Relogio::now() + kNovaTentativa;
    }
  }
  (void)erros;
  vista.encerra();
  return 0;
}

}  // namespace cli
