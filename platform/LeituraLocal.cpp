#include "platform/LeituraLocal.h"

#include <dlfcn.h>

#include "platform/Erros.h"
#include "platform/Traducao.h"

namespace platform {

std::optional<BalancaLocal> BalancaLocal::tentaVincular(const std::filesystem::path& diretorio,
                                                        const std::string& nome) {
  auto biblioteca = Biblioteca::vincula(diretorio, nome);
  if (!biblioteca) return std::nullopt;
  const FuncoesGravex funcoes = procuraFuncoesGravex(*biblioteca);
  return BalancaLocal(std::move(*biblioteca), funcoes);
}

BalancaLocal BalancaLocal::vincula(const std::filesystem::path& arquivo, const std::filesystem::path& diretorio) {
  const std::string nome = arquivo.empty() ? std::string(scale::kNomeBiblioteca) : arquivo.string();
  auto balanca = arquivo.empty() ? tentaVincular(diretorio, nome) : tentaVincular({}, nome);
  if (!balanca) {
    const char* porque = ::dlerror();
    throw Falha(porque ? platform::formata(_("Could not load the library %s: %s"), nome, porque)
                       : platform::formata(_("Could not load the library %s"), nome));
  }
  return std::move(*balanca);
}

BalancaLocal::BalancaLocal(Biblioteca biblioteca, FuncoesGravex funcoes)
    : biblioteca_(std::move(biblioteca)), funcoes_(funcoes) {
  // Our own library can say why a port did not open; others cannot.
  motivo_ = reinterpret_cast<scale::TGravexMotivo>(biblioteca_.procura(scale::kNomeGravexMotivo));
  avisos_ = reinterpret_cast<scale::TGravexAvisos>(biblioteca_.procura(scale::kNomeGravexAvisos));
  leitura_ = reinterpret_cast<scale::TGravexLeitura>(biblioteca_.procura(scale::kNomeGravexLeitura));
  tara_ = reinterpret_cast<scale::TGravexComando>(biblioteca_.procura(scale::kNomeGravexTara));
  zero_ = reinterpret_cast<scale::TGravexComando>(biblioteca_.procura(scale::kNomeGravexZero));
  abreSemEspera_ =
      reinterpret_cast<scale::TGravexAbreSemEspera>(biblioteca_.procura(scale::kNomeGravexAbreSemEspera));
}

std::optional<GravexLeituraTipada> BalancaLocal::leituraTipada() const {
  if (!leitura_) return std::nullopt;
  GravexLeituraTipada l{};
  l.tamanho = sizeof l;
  if (chamaBiblioteca([&] { return leitura_(&l); }) != 1) return std::nullopt;
  return l;
}

std::string BalancaLocal::comanda(bool tara) const {
  const scale::TGravexComando f = tara ? tara_ : zero_;
  if (!f) throw Falha(tara ? _("this scale library has no tare") : _("this scale library has no zero"));
  if (chamaBiblioteca([&] { return f(); }) == 1) return "";
  const std::string porque = motivo();
  return porque.empty() ? (tara ? _("the scale refused the tare") : _("the scale refused the zero")) : porque;
}

std::string BalancaLocal::le(const std::string& porta, int32_t modelo, int32_t modo, OrdemDaLeitura ordem,
                             const std::function<void(const std::string&)>& aoLer) {
  const FuncoesGravex& f = funcoes_;
  chamaBiblioteca([&] { f.AlteraModeloBalanca(modelo); });
  chamaBiblioteca([&] { f.AlteraModoOperacao(modo); });
  const int32_t aberta = chamaBiblioteca([&] { return f.AbrePortaSerial(porta.c_str()); });
  if (ordem == OrdemDaLeitura::Conferida && aberta <= 0) {
    const std::string porque = motivo();
    throw PortaNaoAbriu(porque.empty() ? platform::formata(_("Could not open the serial port %s"), porta)
                                       : platform::formata(_("Could not open the serial port %s: %s"), porta, porque));
  }
  return leEFecha(aoLer);
}

std::string BalancaLocal::leEFecha(const std::function<void(const std::string&)>& aoLer) {
  const FuncoesGravex& f = funcoes_;
  std::string peso;
  try {
    peso = chamaBiblioteca([&] { return std::string(scale::textoOuVazio(f.Gravex())); });
    if (aoLer) aoLer(peso);
  } catch (...) {
    // The port may be open: give it back if the library lets us, and report
    // the first failure, not this one.
    try {
      chamaBiblioteca([&] { f.FechaPortaSerial(); });
    } catch (const Falha&) {
    }
    throw;
  }
  chamaBiblioteca([&] { f.FechaPortaSerial(); });
  return peso;
}

std::optional<std::string> BalancaLocal::leSemEspera(const std::string& porta, int32_t modelo, int32_t modo) {
  if (!abreSemEspera_) return std::nullopt;
  const FuncoesGravex& f = funcoes_;
  chamaBiblioteca([&] { f.AlteraModeloBalanca(modelo); });
  chamaBiblioteca([&] { f.AlteraModoOperacao(modo); });
  if (chamaBiblioteca([&] { return abreSemEspera_(porta.c_str()); }) != 1) return std::nullopt;
  return leEFecha({});
}

void BalancaLocal::abrePorta(const std::string& porta, int32_t modelo, int32_t modo) {
  const FuncoesGravex& f = funcoes_;
  chamaBiblioteca([&] { f.AlteraModeloBalanca(modelo); });
  chamaBiblioteca([&] { f.AlteraModoOperacao(modo); });
  if (chamaBiblioteca([&] { return f.AbrePortaSerial(porta.c_str()); }) <= 0) {
    const std::string porque = motivo();
    throw PortaNaoAbriu(porque.empty() ? platform::formata(_("Could not open the serial port %s"), porta)
                                       : platform::formata(_("Could not open the serial port %s: %s"), porta, porque));
  }
}

std::string BalancaLocal::lePorta() {
  return chamaBiblioteca([&] { return std::string(scale::textoOuVazio(funcoes_.Gravex())); });
}

void BalancaLocal::fechaPorta() {
  chamaBiblioteca([&] { funcoes_.FechaPortaSerial(); });
}

std::string BalancaLocal::motivo() const {
  return motivo_ ? chamaBiblioteca([&] { return std::string(scale::textoOuVazio(motivo_())); }) : std::string();
}

std::string BalancaLocal::avisos() const {
  return avisos_ ? chamaBiblioteca([&] { return std::string(scale::textoOuVazio(avisos_())); }) : std::string();
}

std::string nomeDaPorta(int32_t indice) { return "COM" + std::to_string(int64_t{indice} + 1); }

}  // namespace platform
