#include "server/LeitorDaPorta.h"

#include <unistd.h>

#include "gravexlib/Mapeamento.h"
#include "gravexlib/protocolos/Protocolo.h"

namespace server {

namespace fs = std::filesystem;

namespace {

// The library for one more scale: its own copy, loaded from a private
// folder and removed at once (the loaded copy stays). A second load of the
// same file would be the same library, state and all.
platform::BalancaLocal instanciaPropria(const fs::path& arquivo) {
  std::string modelo = (fs::temp_directory_path() / "gravex-balanca-XXXXXX").string();
  if (!mkdtemp(modelo.data())) throw platform::Falha("cannot make a folder for the scale library's copy");
  const fs::path pasta = modelo, copia = pasta / arquivo.filename();
  std::error_code erro;
  fs::copy_file(arquivo, copia, erro);
  if (erro) {
    fs::remove_all(pasta, erro);
    throw platform::Falha("cannot copy the scale library " + arquivo.string() + " for another scale");
  }
  auto instancia = platform::BalancaLocal::vincula(copia, {});
  fs::remove_all(pasta, erro);
  return instancia;
}

}  // namespace

bool leNaBiblioteca(platform::BalancaLocal& biblioteca, LeituraTomada& l, bool semEsperar) {
  const auto inicio = std::chrono::steady_clock::now();
  try {
    if (!semEsperar) {
      l.peso = biblioteca.le(l.porta, l.modelo, l.modo, platform::OrdemDaLeitura::Conferida);
    } else if (auto peso = biblioteca.leSemEspera(l.porta, l.modelo, l.modo)) {
      l.peso = std::move(*peso);
    } else {
      return false;
    }
    l.resultado = l.peso.empty() ? ResultadoLeitura::Vazio : ResultadoLeitura::Peso;
    // Only of a reading that took place: an earlier one's would be stale.
    l.tipada = biblioteca.leituraTipada();
    if (l.peso.empty()) l.motivo = biblioteca.motivo();
  } catch (const platform::PortaNaoAbriu& e) {
    // The one failure before the weight that the library explains.
    l.erro = e.what();
    l.resultado = ResultadoLeitura::PortaFechada;
    l.motivo = biblioteca.motivo();
  } catch (const std::exception& e) {
    l.erro = e.what();
    l.resultado = ResultadoLeitura::Falhou;
  }
  l.quando = std::chrono::system_clock::now();
  l.duracao = std::chrono::steady_clock::now() - inicio;
  return true;
}

LeitorDaPorta::LeitorDaPorta(int porta, const fs::path& arquivo, ModeloEModo modeloEModo)
    : nome_(platform::nomeDaPorta(porta - 1)),
      modeloEModo_(std::move(modeloEModo)),
      biblioteca_(instanciaPropria(arquivo)) {}

LeituraTomada LeitorDaPorta::le() {
  LeituraTomada l;
  l.porta = nome_;
  std::tie(l.modelo, l.modo) = modeloEModo_ ? modeloEModo_() : std::pair<int32_t, int32_t>{0, 0};
  leNaBiblioteca(biblioteca_, l);
  return l;
}

bool LeitorDaPorta::temComando(modbus::Comando comando) const {
  const bool tara = comando == modbus::Comando::Tara;
  if (!biblioteca_.temComando(tara)) return false;
  const auto destino = gravexlib::resolve(*gravexlib::mapeamentoAtual(), nome_);
  if (!destino || destino->simulada) return false;
  const protocolos::Protocolo& protocolo = *destino->protocolo.protocolo;
  return !(tara ? protocolo.tara : protocolo.zero).empty();
}

bool LeitorDaPorta::envia(modbus::Comando comando) {
  const auto [modelo, modo] = modeloEModo_ ? modeloEModo_() : std::pair<int32_t, int32_t>{0, 0};
  bool tomou = false;
  try {
    biblioteca_.abrePorta(nome_, modelo, modo);
    try {
      tomou = biblioteca_.comanda(comando == modbus::Comando::Tara).empty();
    } catch (const std::exception&) {
      // The library raised: not taken, and the port is given back below.
    }
    biblioteca_.fechaPorta();
  } catch (const std::exception&) {
    // The port did not open, or would not close: not taken.
  }
  return tomou;
}

}  // namespace server
