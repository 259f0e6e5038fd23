// The process-wide registry of callable interfaces: which interfaces the SOAP
// client may hand out, under which namespace and SOAP action. Entries are made
// once at program start (see NS_IBalanca::registraIBalanca) and then only read.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "service/Invocavel.h"

namespace service {

// What travels: nothing (a procedure's result), a signed 32-bit integer, or text.
using Valor = std::variant<std::monostate, int32_t, std::string>;
enum class Tipo { Nenhum, Inteiro, Texto };

struct Parametro {
  std::string nome;  // also its element name in the message
  Tipo tipo;
};

struct Operacao {
  std::string nome;  // also its element name in the message
  std::vector<Parametro> parametros;
  Tipo resultado = Tipo::Nenhum;
};

// What makes the outgoing calls of one interface: the proxy.
class Chamador {
 public:
  virtual Valor invoca(const Operacao& operacao, const std::vector<Valor>& argumentos) = 0;

 protected:
  ~Chamador() = default;
};

// The call table of one interface: an object that implements the interface
// by handing each call to a Chamador. Its reference count is the count of the
// interface handed out; it is made and owned by the proxy (THTTPRIO).
class TabelaDeChamadas {
 public:
  virtual ~TabelaDeChamadas() = default;
  // The interface pointer for iid (AddRef done), or nullptr.
  virtual void* Interface(const TGUID& iid) = 0;

  int32_t referenciasVivas() const { return referencias_; }

 protected:
  int32_t contaReferencia() { return ++referencias_; }
  int32_t devolveReferencia();
  Valor chama(std::size_t indice, std::vector<Valor> argumentos = {});

 private:
  friend class THTTPRIO;
  void liga(Chamador* chamador, std::vector<Operacao> operacoes);
  // The proxy ends while references are still held: the table lives on
  // until the last Release, and every call through it fails.
  void solta();

  Chamador* chamador_ = nullptr;
  std::vector<Operacao> operacoes_;
  bool solta_ = false;
  int32_t referencias_ = 0;
};

// The type description of an interface: name, base, identifier, operations in
// order, and how to build its call table.
struct InfoDeTipo {
  std::string nome;
  std::string base;
  TGUID iid;
  std::vector<Operacao> operacoes;
  std::unique_ptr<TabelaDeChamadas> (*fabrica)();
};

struct EntradaRegistro {
  InfoDeTipo tipo;
  std::string espacoDeNomes;    // namespace of the operation elements
  std::string codificacaoWsdl;  // empty: none
  std::string acaoSoapPadrao;   // "%operationName%" stands for the operation's name
};

class TInvokableClassRegistry {
 public:
  // Enters (or enters again) the interface with its namespace and WSDL encoding.
  void registraInterface(const InfoDeTipo& tipo, const std::string& espacoDeNomes,
                         const std::string& codificacaoWsdl);
  // Records the default SOAP action of a registered interface.
  void registraAcaoSoapPadrao(const TGUID& iid, const std::string& acao);

  std::optional<EntradaRegistro> entrada(const TGUID& iid) const;

 private:
  mutable std::mutex guarda_;
  std::vector<EntradaRegistro> entradas_;
};

// The one registry of the process.
TInvokableClassRegistry& registroDeInvocaveis();

// The SOAP action of one call: the default action with its first
// "%operationName%" replaced by the operation's name.
std::string acaoSoap(const std::string& acaoPadrao, const std::string& operacao);

}  // namespace service
