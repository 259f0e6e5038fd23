/*
 * Drives a bound scale library through BalancaLocal. vincula and tentaVincular load the file and
 * resolve the five required functions. The constructor then looks up the optional extras and
 * leaves any missing one null. An object works either on the library's global state through the
 * five functions or, when instancia_ is set, on its own GravexBalanca through the instance
 * interface. Copies share the loaded Biblioteca through a shared_ptr, and every call into the
 * library runs inside chamaBiblioteca.
 */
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
  // With no file given, the standard name is searched in `diretorio` first; a given file is opened
  // by its own name alone.
  const std::string nome = arquivo.empty() ? std::string(scale::kNomeBiblioteca) : arquivo.string();
  auto balanca = arquivo.empty() ? tentaVincular(diretorio, nome) : tentaVincular({}, nome);
  if (!balanca) {
    // dlerror describes the last failed dlopen, the system-search attempt, and may be null.
    const char* porque = ::dlerror();
    throw Falha(porque ? platform::formata(_("Could not load the library %s: %s"), nome, porque)
                       : platform::formata(_("Could not load the library %s"), nome));
  }
  return std::move(*balanca);
}

BalancaLocal::BalancaLocal(Biblioteca biblioteca, FuncoesGravex funcoes)
    : biblioteca_(std::make_shared<Biblioteca>(std::move(biblioteca))), funcoes_(funcoes) {
  const Biblioteca& b = *biblioteca_;
  // Our own library can say why a port did not open; others cannot.
  motivo_ = reinterpret_cast<scale::TGravexMotivo>(b.procura(scale::kNomeGravexMotivo));
  // Each optional export left null marks it absent; the methods below check for null before
  // calling.
  avisos_ = reinterpret_cast<scale::TGravexAvisos>(b.procura(scale::kNomeGravexAvisos));
  leitura_ = reinterpret_cast<scale::TGravexLeitura>(b.procura(scale::kNomeGravexLeitura));
  tara_ = reinterpret_cast<scale::TGravexComando>(b.procura(scale::kNomeGravexTara));
  zero_ = reinterpret_cast<scale::TGravexComando>(b.procura(scale::kNomeGravexZero));
  abreSemEspera_ = reinterpret_cast<scale::TGravexAbreSemEspera>(b.procura(scale::kNomeGravexAbreSemEspera));
  auto instancias = std::make_shared<scale::FuncoesDeInstancia>();
  // instancias_ stays null unless the lookup reports success, and temInstancias depends on it
  // alone.
  if (scale::procuraFuncoesDeInstancia([&b](const char* nome) { return b.procura(nome); }, *instancias))
    instancias_ = std::move(instancias);
}

// Runs as the unique_ptr deleter, which must not throw, so the library's failure on destroy is
// swallowed.
void BalancaLocal::Destroi::operator()(GravexBalanca* instancia) const {
  try {
    chamaBiblioteca([&] { funcoes->destroi(instancia); });
  } catch (const Falha&) {
    // Its port is the library's to give back; nothing more can be done here.
  }
}

BalancaLocal BalancaLocal::novaInstancia() const {
  if (!instancias_)
    throw Falha(platform::formata(_("the scale library %s has no instance interface"), biblioteca_->arquivo()));
  GravexBalanca* nova = chamaBiblioteca([&] { return instancias_->cria(); });
  // A null from cria becomes a Falha; the new object shares this one's library and pointers
  // through the private constructor.
  if (!nova) throw Falha(platform::formata(_("the scale library %s made no instance"), biblioteca_->arquivo()));
  return BalancaLocal(*this, nova);
}

BalancaLocal::BalancaLocal(const BalancaLocal& base, GravexBalanca* instancia)
    : biblioteca_(base.biblioteca_),
      funcoes_(base.funcoes_),
      motivo_(base.motivo_),
      avisos_(base.avisos_),
      leitura_(base.leitura_),
      tara_(base.tara_),
      zero_(base.zero_),
      abreSemEspera_(base.abreSemEspera_),
      instancias_(base.instancias_),
      instancia_(instancia, Destroi{base.instancias_}) {}

void BalancaLocal::libera() {
  // The instance goes first, because its destroy function lives in the library that is closed
  // next.
  instancia_.reset();
  biblioteca_->libera();
}

// Model before mode, on the instance when there is one, else through the global setters.
void BalancaLocal::poeModeloEModo(int32_t modelo, int32_t modo) {
  if (instancia_) {
    chamaBiblioteca([&] { instancias_->modelo(instancia_.get(), modelo); });
    chamaBiblioteca([&] { instancias_->modo(instancia_.get(), modo); });
    return;
  }
  chamaBiblioteca([&] { funcoes_.AlteraModeloBalanca(modelo); });
  chamaBiblioteca([&] { funcoes_.AlteraModoOperacao(modo); });
}

int32_t BalancaLocal::abreNaBiblioteca(const std::string& porta) {
  if (instancia_) return chamaBiblioteca([&] { return instancias_->abre(instancia_.get(), porta.c_str()); });
  return chamaBiblioteca([&] { return funcoes_.AbrePortaSerial(porta.c_str()); });
}

std::string BalancaLocal::gravex() {
  if (instancia_)
    return chamaBiblioteca([&] { return std::string(scale::textoOuVazio(instancias_->le(instancia_.get()))); });
  return chamaBiblioteca([&] { return std::string(scale::textoOuVazio(funcoes_.Gravex())); });
}

void BalancaLocal::fechaNaBiblioteca() {
  if (instancia_) return chamaBiblioteca([&] { instancias_->fecha(instancia_.get()); });
  chamaBiblioteca([&] { funcoes_.FechaPortaSerial(); });
}

std::optional<GravexLeituraTipada> BalancaLocal::leituraTipada() const {
  GravexLeituraTipada l{};
  // tamanho tells the library how large the caller's struct is; any result other than 1 counts as
  // no reading.
  l.tamanho = sizeof l;
  if (instancia_) {
    if (chamaBiblioteca([&] { return instancias_->leitura(instancia_.get(), &l); }) != 1) return std::nullopt;
    return l;
  }
  if (!leitura_) return std::nullopt;
  if (chamaBiblioteca([&] { return leitura_(&l); }) != 1) return std::nullopt;
  return l;
}

bool BalancaLocal::temComando(scale::ComandoDeBalanca comando) const {
  // With an instance the command always goes through comanda; without one it depends on the export
  // having been found.
  return instancia_ || (comando == scale::ComandoDeBalanca::Tara ? tara_ : zero_) != nullptr;
}

bool BalancaLocal::portaAceita(const std::string& porta, scale::ComandoDeBalanca comando) const {
  if (!instancias_) return false;
  const int32_t codigo = comando == scale::ComandoDeBalanca::Tara ? GRAVEX_COMANDO_TARA : GRAVEX_COMANDO_ZERO;
  return chamaBiblioteca([&] { return instancias_->aceita(porta.c_str(), codigo); }) == 1;
}

std::string BalancaLocal::comanda(scale::ComandoDeBalanca comando) const {
  const bool tara = comando == scale::ComandoDeBalanca::Tara;
  int32_t tomou = 0;
  if (instancia_) {
    const int32_t codigo = tara ? GRAVEX_COMANDO_TARA : GRAVEX_COMANDO_ZERO;
    tomou = chamaBiblioteca([&] { return instancias_->comanda(instancia_.get(), codigo); });
  } else {
    const scale::TGravexComando f = tara ? tara_ : zero_;
    if (!f) throw Falha(tara ? _("this scale library has no tare") : _("this scale library has no zero"));
    tomou = chamaBiblioteca([&] { return f(); });
  }
  // 1 means the scale took it; otherwise the library's reason, or a generic refusal text when it
  // gives none.
  if (tomou == 1) return "";
  const std::string porque = motivo();
  return porque.empty() ? (tara ? _("the scale refused the tare") : _("the scale refused the zero")) : porque;
}

std::string BalancaLocal::le(const std::string& porta, int32_t modelo, int32_t modo, OrdemDaLeitura ordem,
                             const std::function<void(const std::string&)>& aoLer) {
  poeModeloEModo(modelo, modo);
  const int32_t aberta = abreNaBiblioteca(porta);
  // In TodasAsChamadas the result of opening is ignored and reading goes on; in Conferida a result
  // of 0 or less throws PortaNaoAbriu before any read or close.
  if (ordem == OrdemDaLeitura::Conferida && aberta <= 0) {
    const std::string porque = motivo();
    throw PortaNaoAbriu(porque.empty() ? platform::formata(_("Could not open the serial port %s"), porta)
                                       : platform::formata(_("Could not open the serial port %s: %s"), porta, porque));
  }
  return leEFecha(aoLer);
}

// On any exception the port is closed, a Falha from that close is dropped, and the original
// exception is rethrown; on success it closes after aoLer has seen the weight.
std::string BalancaLocal::leEFecha(const std::function<void(const std::string&)>& aoLer) {
  std::string peso;
  try {
    peso = gravex();
    if (aoLer) aoLer(peso);
  } catch (...) {
    // The port may be open: give it back if the library lets us, and report
    // the first failure, not this one.
    try {
      fechaNaBiblioteca();
    } catch (const Falha&) {
    }
    throw;
  }
  fechaNaBiblioteca();
  return peso;
}

std::optional<std::string> BalancaLocal::leSemEspera(const std::string& porta, int32_t modelo, int32_t modo) {
  // With neither an instance nor the no-wait export, this returns none and never touches the port.
  if (!instancia_ && !abreSemEspera_) return std::nullopt;
  poeModeloEModo(modelo, modo);
  const int32_t aberta =
      instancia_ ? chamaBiblioteca([&] { return instancias_->abreSemEspera(instancia_.get(), porta.c_str()); })
                 : chamaBiblioteca([&] { return abreSemEspera_(porta.c_str()); });
  // Any result but 1 means nothing was opened, so nothing is closed.
  if (aberta != 1) return std::nullopt;
  return leEFecha({});
}

void BalancaLocal::abrePorta(const std::string& porta, int32_t modelo, int32_t modo) {
  poeModeloEModo(modelo, modo);
  // The same check that the Conferida order uses in le.
  if (abreNaBiblioteca(porta) <= 0) {
    const std::string porque = motivo();
    throw PortaNaoAbriu(porque.empty() ? platform::formata(_("Could not open the serial port %s"), porta)
                                       : platform::formata(_("Could not open the serial port %s: %s"), porta, porque));
  }
}

std::string BalancaLocal::lePorta() { return gravex(); }

void BalancaLocal::fechaPorta() { fechaNaBiblioteca(); }

std::string BalancaLocal::motivo() const {
  if (instancia_)
    return chamaBiblioteca([&] { return std::string(scale::textoOuVazio(instancias_->motivo(instancia_.get()))); });
  // Empty when the library lacks the reason export.
  return motivo_ ? chamaBiblioteca([&] { return std::string(scale::textoOuVazio(motivo_())); }) : std::string();
}

std::string BalancaLocal::avisos() const {
  return avisos_ ? chamaBiblioteca([&] { return std::string(scale::textoOuVazio(avisos_())); }) : std::string();
}

// Index 0 gives "COM1"; widening to int64_t before adding 1 keeps INT32_MAX from overflowing.
std::string nomeDaPorta(int32_t indice) { return "COM" + std::to_string(int64_t{indice} + 1); }

}  // namespace platform
