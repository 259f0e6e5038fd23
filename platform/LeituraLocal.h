// A scale read through the scale library bound at run time: the five
// functions, and our own library's reason and warnings when it has them.
// Every call is guarded, so nothing the library raises outlives it. A
// library with the instance interface (scale/GravexExtensoes.h) gives
// further scales of the same loaded file, each with a state of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Biblioteca.h"
#include "platform/FuncoesGravex.h"
#include "scale/ComandoDeBalanca.h"
#include "scale/GravexExtensoes.h"

namespace platform {

// The order of one reading.
// The port did not open (in the checked order): the one failure before the
// weight that the library explains, told apart by its type, not its text.
class PortaNaoAbriu : public Falha {
 public:
  using Falha::Falha;
};

enum class OrdemDaLeitura {
  // GravexMerak's: all five calls whatever _AbrePortaSerial returned; the
  // text of _Gravex is the weight.
  TodasAsChamadas,
  // gravex's and the service's: a port that does not open is neither read
  // nor closed, and the reading fails naming the port and, when the library
  // can tell, its reason.
  Conferida,
};

class BalancaLocal {
 public:
  // Binds `nome`, from `diretorio` first and then through the system's
  // search; empty when it cannot be loaded. Throws Falha when it lacks one
  // of the five functions.
  static std::optional<BalancaLocal> tentaVincular(const std::filesystem::path& diretorio,
                                                   const std::string& nome);

  // Binds `arquivo` when it is given; otherwise libGravex.so as above.
  // Throws Falha also when the library cannot be loaded, saying why.
  static BalancaLocal vincula(const std::filesystem::path& arquivo, const std::filesystem::path& diretorio);

  // One reading: _AlteraModeloBalanca, _AlteraModoOperacao, _AbrePortaSerial,
  // _Gravex, _FechaPortaSerial, in `ordem`. `aoLer` gets the weight as soon
  // as it is copied, before the port is closed. A call that raises ends the
  // reading with a Falha carrying its message; a port that was opened is
  // then closed when the library lets it.
  std::string le(const std::string& porta, int32_t modelo, int32_t modo, OrdemDaLeitura ordem,
                 const std::function<void(const std::string&)>& aoLer = {});

  // The same reading, but only of a port whose readings never wait (the
  // simulated scale, as the library's GravexAbreSemEspera tells); none for
  // any other port, which is not opened, or a library that cannot tell.
  std::optional<std::string> leSemEspera(const std::string& porta, int32_t modelo, int32_t modo);

  // A port kept open across readings (gravex watch): model and mode handed
  // over and the port opened, failing as OrdemDaLeitura::Conferida does; then
  // _Gravex as often as wanted; then _FechaPortaSerial.
  void abrePorta(const std::string& porta, int32_t modelo, int32_t modo);
  std::string lePorta();
  void fechaPorta();

  // The last _Gravex's reading as its protocol typed it; none when the
  // library cannot tell (it lacks GravexLeitura) or had no reading.
  std::optional<GravexLeituraTipada> leituraTipada() const;

  // Tare (or zero) on the port opened by abrePorta: "" when the scale took
  // it, else why not. Throws Falha when the library has no such export.
  std::string comanda(scale::ComandoDeBalanca comando) const;
  // Whether the library has that export at all (whether the scale takes the
  // command is its protocol's).
  bool temComando(scale::ComandoDeBalanca comando) const;
  // Whether the scale on `porta` takes it, as far as the library can tell
  // without opening the port (only one with the instance interface can).
  bool portaAceita(const std::string& porta, scale::ComandoDeBalanca comando) const;

  // Whether the library offers instances: several scales at once.
  bool temInstancias() const { return instancias_ != nullptr; }
  // A further scale of the same loaded library, with a state of its own.
  // Throws Falha when the library has no instance interface or cannot make
  // one.
  BalancaLocal novaInstancia() const;
  // The library's own state (the five functions) once more, from a second
  // owner of the same loaded library.
  BalancaLocal estadoComum() const { return BalancaLocal(*this, nullptr); }

  // The library's complaints about its port mapping, one per line; empty when
  // there are none or the library cannot tell.
  std::string avisos() const;

  const std::string& arquivo() const { return biblioteca_->arquivo(); }

  // Releases the library now; nothing of it is used afterwards (by no
  // instance either).
  void libera();

  // Why the last opening failed, or the last reading gave no weight, when
  // the library can tell.
  std::string motivo() const;

 private:
  BalancaLocal(Biblioteca biblioteca, FuncoesGravex funcoes);
  // An instance of the library `base` binds; null: its own state.
  BalancaLocal(const BalancaLocal& base, GravexBalanca* instancia);
  // The five calls, on the instance when this is one.
  void poeModeloEModo(int32_t modelo, int32_t modo);
  int32_t abreNaBiblioteca(const std::string& porta);
  std::string gravex();
  void fechaNaBiblioteca();
  // _Gravex and _FechaPortaSerial on the port just opened.
  std::string leEFecha(const std::function<void(const std::string&)>& aoLer);

  struct Destroi {
    std::shared_ptr<const scale::FuncoesDeInstancia> funcoes;
    void operator()(GravexBalanca* instancia) const;
  };

  // Shared by the instances of one loaded file, and kept loaded by them.
  std::shared_ptr<Biblioteca> biblioteca_;
  FuncoesGravex funcoes_;
  scale::TGravexMotivo motivo_ = nullptr;
  scale::TGravexAvisos avisos_ = nullptr;
  scale::TGravexLeitura leitura_ = nullptr;
  scale::TGravexComando tara_ = nullptr, zero_ = nullptr;
  scale::TGravexAbreSemEspera abreSemEspera_ = nullptr;
  std::shared_ptr<const scale::FuncoesDeInstancia> instancias_;  // null: no instance interface
  // This scale's instance; null: the library's own state (the five).
  std::unique_ptr<GravexBalanca, Destroi> instancia_;
};

// The name of the port at index `indice` of the configuration word ("COM1" for 0).
std::string nomeDaPorta(int32_t indice);

}  // namespace platform
