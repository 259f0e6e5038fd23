/*
 * Registers IBalanca with the invocable registry and supplies its call table. fazTabela, kept in
 * the type description, makes a ChamadasIBalanca. Each of its methods forwards to chama by index.
 * Its QueryInterface answers only for IBalanca and IInterface.
 */
#include "service/IBalanca.h"

#include <memory>

namespace NS_IBalanca {
namespace {

// The call table of IBalanca: each method is one call of the service, in the
// order of the type description.
class ChamadasIBalanca final : public IBalanca, public service::TabelaDeChamadas {
 public:
  int32_t QueryInterface(const service::TGUID& iid, void** obj) override {
    void* p = Interface(iid);
    if (!p) return service::E_NOINTERFACE;
    *obj = p;
    return service::S_OK;
  }
  int32_t AddRef() override { return contaReferencia(); }
  int32_t Release() override { return devolveReferencia(); }

  // Index 0 is the first entry of the method list in infoDeTipoIBalanca; every index here must
  // follow that order.
  int32_t LeConfiguracao() override { return std::get<int32_t>(chama(0)); }
  void AlteraConfiguracao(int32_t Configuracao) override { chama(1, {Configuracao}); }
  std::string Gravex() override { return std::get<std::string>(chama(2)); }

  void* Interface(const service::TGUID& iid) override {
    if (iid != IBalanca::IID && iid != service::IInterface::IID) return nullptr;
    // A reference is counted before the pointer goes out, so QueryInterface hands over one already
    // counted.
    contaReferencia();
    return static_cast<IBalanca*>(this);
  }
};

std::unique_ptr<service::TabelaDeChamadas> fazTabela() { return std::make_unique<ChamadasIBalanca>(); }

}  // namespace

const service::InfoDeTipo& infoDeTipoIBalanca() {
  using service::Tipo;
  static const service::InfoDeTipo info{
      "IBalanca",
      "IInvokable",
      IBalanca::IID,
      {{"LeConfiguracao", {}, Tipo::Inteiro},
       {"AlteraConfiguracao", {{"Configuracao", Tipo::Inteiro}}, Tipo::Nenhum},
       {"Gravex", {}, Tipo::Texto}},
      &fazTabela};
  return info;
}

void registraIBalanca() {
  service::registroDeInvocaveis().registraInterface(infoDeTipoIBalanca(), std::string(kEspacoDeNomes), "");
  service::registroDeInvocaveis().registraAcaoSoapPadrao(IBalanca::IID, std::string(kAcaoSoapPadrao));
}

}  // namespace NS_IBalanca
