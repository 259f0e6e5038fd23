/*
 * The HTTP SOAP proxy. It checks and stores its URL and builds one call table from the registry on
 * its first QueryInterface. It serves each call by writing the request, sending it through its
 * transport and reading the answer.
 */
#include "service/THTTPRIO.h"

#include "service/MensagemSoap.h"

namespace service {

THTTPRIO::~THTTPRIO() {
  // A reference still held must not point into a freed proxy: its table lives
  // on, cut off from the proxy, until its last Release.
  if (tabela_ && tabela_->referenciasVivas() > 0) {
    tabela_->solta();
    // release hands ownership to the table itself, which devolveReferencia deletes at its last
    // reference. With no references held, the unique_ptr frees it as usual.
    tabela_.release();
  }
}

void THTTPRIO::defineUrl(const std::string& url) {
  if (!esquemaHttp(url))
    throw platform::Falha("Invalid url '" + urlSemSenha(url) +
                            "' - only supports 'http' and 'https' schemes");
  transporte_.defineEndereco(url);
  url_ = url;
}

int32_t THTTPRIO::QueryInterface(const TGUID& iid, void** obj) {
  // The first successful lookup fixes the interface; after that only its iid or IInterface is
  // granted.
  if (!tabela_) {
    auto entrada = registroDeInvocaveis().entrada(iid);
    if (!entrada || !entrada->tipo.fabrica) return E_NOINTERFACE;
    auto tabela = entrada->tipo.fabrica();
    tabela->liga(this, entrada->tipo.operacoes);
    tabela_ = std::move(tabela);
    entrada_ = std::move(entrada);
  } else if (iid != entrada_->tipo.iid && iid != IInterface::IID) {
    return E_NOINTERFACE;
  }
  void* p = tabela_->Interface(iid);
  if (!p) return E_NOINTERFACE;
  *obj = p;
  return S_OK;
}

int32_t THTTPRIO::referenciasVivas() const { return tabela_ ? tabela_->referenciasVivas() : 0; }

Valor THTTPRIO::invoca(const Operacao& operacao, const std::vector<Valor>& argumentos) {
  // entrada_ is set here: only QueryInterface binds a table to this proxy, and it sets entrada_ at
  // the same time.
  const std::string acao = acaoSoap(entrada_->acaoSoapPadrao, operacao.nome);
  const std::string requisicao = escreveRequisicao(entrada_->espacoDeNomes, operacao, argumentos);
  const RespostaHttp resposta = transporte_.envia(acao, requisicao, HTTPWebNode, limites_);
  return leResposta(resposta.corpo, operacao, resposta.tipo);
}

}  // namespace service
