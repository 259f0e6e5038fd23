/*
 * Keeps the interface registry, the call table's reference count and call forwarding, and the SOAP
 * action template. A proxy binds a table with liga, and each call goes through chama to its
 * Chamador. Once solta cuts the table off, every later call fails while the held references drain
 * through devolveReferencia.
 */
#include "service/Registro.h"

#include <algorithm>
#include <cstdio>

namespace service {

std::string TGUID::Texto() const {
  char s[39];
  // Braces, 32 hex digits, four hyphens and the terminator fill the 39 bytes exactly.
  std::snprintf(s, sizeof s, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", D1, D2, D3,
                D4[0], D4[1], D4[2], D4[3], D4[4], D4[5], D4[6], D4[7]);
  return s;
}

int32_t TabelaDeChamadas::devolveReferencia() {
  const int32_t resta = --referencias_;
  // Only a table cut off by solta deletes itself at zero; while it is bound, the proxy owns it.
  if (resta == 0 && solta_) delete this;
  return resta;
}

Valor TabelaDeChamadas::chama(std::size_t indice, std::vector<Valor> argumentos) {
  if (solta_ || !chamador_)
    throw platform::Falha("Interface used after its SOAP client proxy was destroyed");
  // at throws for an index past the operations bound by liga.
  return chamador_->invoca(operacoes_.at(indice), argumentos);
}

void TabelaDeChamadas::liga(Chamador* chamador, std::vector<Operacao> operacoes) {
  chamador_ = chamador;
  operacoes_ = std::move(operacoes);
}

void TabelaDeChamadas::solta() {
  chamador_ = nullptr;
  solta_ = true;
}

void TInvokableClassRegistry::registraInterface(const InfoDeTipo& tipo,
                                                const std::string& espacoDeNomes,
                                                const std::string& codificacaoWsdl) {
  std::lock_guard trava(guarda_);
  auto it = std::find_if(entradas_.begin(), entradas_.end(),
                         [&](const EntradaRegistro& e) { return e.tipo.iid == tipo.iid; });
  // Registering the same iid again overwrites the entry in place and keeps any default SOAP action
  // already recorded.
  if (it == entradas_.end()) it = entradas_.insert(entradas_.end(), EntradaRegistro{tipo, {}, {}, {}});
  it->tipo = tipo;
  it->espacoDeNomes = espacoDeNomes;
  it->codificacaoWsdl = codificacaoWsdl;
}

void TInvokableClassRegistry::registraAcaoSoapPadrao(const TGUID& iid, const std::string& acao) {
  std::lock_guard trava(guarda_);
  // An iid that is not registered is ignored.
  for (auto& e : entradas_)
    if (e.tipo.iid == iid) e.acaoSoapPadrao = acao;
}

std::optional<EntradaRegistro> TInvokableClassRegistry::entrada(const TGUID& iid) const {
  std::lock_guard trava(guarda_);
  // Returns a copy, so the caller holds nothing inside the vector once the lock is released.
  for (const auto& e : entradas_)
    if (e.tipo.iid == iid) return e;
  return std::nullopt;
}

TInvokableClassRegistry& registroDeInvocaveis() {
  static TInvokableClassRegistry registro;
  return registro;
}

std::string acaoSoap(const std::string& acaoPadrao, const std::string& operacao) {
  static const std::string marca = "%operationName%";
  std::string acao = acaoPadrao;
  // "urn:X#%operationName%" with operation Ler gives "urn:X#Ler"; without the mark the action
  // comes back unchanged.
  if (auto pos = acao.find(marca); pos != std::string::npos) acao.replace(pos, marca.size(), operacao);
  return acao;
}

}  // namespace service
