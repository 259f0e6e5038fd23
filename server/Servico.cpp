#include "server/Servico.h"

#include "server/ArquivoEstado.h"
#include "server/LeitorDaPorta.h"
#include "service/Configuracao.h"
#include "platform/Erros.h"

namespace server {

ServicoBalanca::ServicoBalanca(AjustesServico ajustes) : ajustes_(std::move(ajustes)) {
  palavra_ = leEstado(ajustes_.arquivoEstado).value_or(0);
}

int32_t ServicoBalanca::configuracao() {
  std::lock_guard trava(guardaConfiguracao_);
  return palavra_;
}

void ServicoBalanca::alteraConfiguracao(int32_t palavra) {
  std::lock_guard trava(guardaConfiguracao_);
  // On disk first: a word that could not be stored is not taken either.
  gravaEstado(ajustes_.arquivoEstado, palavra);
  palavra_ = palavra;
}

platform::BalancaLocal& ServicoBalanca::balanca() {
  if (!balanca_) balanca_ = platform::BalancaLocal::vincula(ajustes_.biblioteca, ajustes_.diretorioPrograma);
  return *balanca_;
}

std::string ServicoBalanca::preparaBalanca() {
  std::lock_guard trava(guardaBalanca_);
  return balanca().avisos();
}

LeituraTomada ServicoBalanca::le() {
  // The service checks no word: a port field out of range names a port
  // the library will not open, and the reading fails there.
  const auto campos = NS_IBalanca::DesempacotaConfiguracao(configuracao());
  LeituraTomada l;
  l.porta = platform::nomeDaPorta(campos.porta);
  l.modelo = campos.modelo;
  l.modo = campos.modo;
  std::lock_guard trava(guardaBalanca_);
  try {
    balanca();
  } catch (const std::exception& e) {
    // The library is not there (yet): this reading fails, the next binds again.
    l.erro = e.what();
    l.quando = std::chrono::system_clock::now();
    return l;
  }
  leNaBiblioteca(*balanca_, l);
  return l;
}

std::variant<Pedido, Resposta> ServicoBalanca::entende(std::string_view corpo,
                                                      std::optional<std::string_view> acaoSoap) {
  try {
    return lePedido(corpo, acaoSoap);
  } catch (const FalhaSoap& falha) {
    return Resposta{500, respostaFalha(falha), {}, falha.tipo()};
  }
}

Resposta ServicoBalanca::atende(const Pedido& pedido) {
  const std::string_view operacao = nomeDa(pedido.operacao);
  try {
    try {
      switch (pedido.operacao) {
        case OperacaoSoap::LeConfiguracao:
          return {200, respostaInteiro(pedido.operacao, configuracao()), operacao};
        case OperacaoSoap::AlteraConfiguracao:
          alteraConfiguracao(pedido.configuracao);
          return {200, respostaVazia(pedido.operacao), operacao};
        case OperacaoSoap::Gravex:
          break;
      }
    } catch (const FalhaSoap&) {
      throw;
    } catch (const std::exception& e) {
      throw falhaDoServidor(e.what());
    }
    throw falhaDoServidor("Operação sem tratamento");
  } catch (const FalhaSoap& falha) {
    return {500, respostaFalha(falha), operacao, falha.tipo()};
  }
}

Resposta ServicoBalanca::respostaGravex(const LeituraTomada& leitura) {
  const std::string_view operacao = nomeDa(OperacaoSoap::Gravex);
  if (leitura.erro.empty()) return {200, respostaTexto(OperacaoSoap::Gravex, leitura.peso), operacao};
  const auto falha = falhaDoServidor(leitura.erro);
  return {500, respostaFalha(falha), operacao, falha.tipo()};
}

}  // namespace server
