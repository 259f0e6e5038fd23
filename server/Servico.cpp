#include "server/Servico.h"

#include <thread>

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

// The library taken for one use while it lives; with Uso::SemEspera it
// may come back without it (tomada() false).
class ServicoBalanca::UsoDaBiblioteca {
 public:
  UsoDaBiblioteca(ServicoBalanca& s, Uso uso) : s_(s), este_(uso) {
    // Another connection's reading of the simulated scale holds the library
    // for microseconds: asking again a moment costs less than sleeping and
    // being woken, which the two event loops would otherwise do at almost
    // every reading.
    if (uso == Uso::SemEspera)
      for (int volta = 0; volta < kVoltas; ++volta) {
        if (desiste() || toma()) return;
        pausa();
      }
    std::unique_lock trava(s_.guardaUso_);
    ++s_.adormecidos_;
    if (uso == Uso::PodeEsperar) ++s_.esperamPodendo_;
    s_.liberada_.wait(trava, [&] { return desiste() || toma(); });
    if (uso == Uso::PodeEsperar) --s_.esperamPodendo_;
    --s_.adormecidos_;
  }
  ~UsoDaBiblioteca() {
    if (!tomada_) return;
    s_.uso_.store(Uso::Livre);
    if (s_.adormecidos_.load() == 0) return;
    // Through the lock: a sleeper between its look and its sleep is woken too.
    { std::lock_guard trava(s_.guardaUso_); }
    s_.liberada_.notify_all();
  }
  UsoDaBiblioteca(const UsoDaBiblioteca&) = delete;
  UsoDaBiblioteca& operator=(const UsoDaBiblioteca&) = delete;
  bool tomada() const { return tomada_; }

 private:
  static constexpr int kVoltas = 256;

  bool toma() {
    Uso livre = Uso::Livre;
    tomada_ = s_.uso_.compare_exchange_strong(livre, este_);
    return tomada_;
  }
  // A use that cannot wait gives way to one that may, held or waiting.
  bool desiste() const {
    return este_ == Uso::SemEspera && (s_.uso_.load() == Uso::PodeEsperar || s_.esperamPodendo_.load() > 0);
  }
  static void pausa() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
  }

  ServicoBalanca& s_;
  const Uso este_;  // the use asked for
  bool tomada_ = false;
};

platform::BalancaLocal& ServicoBalanca::balanca() {
  if (!balanca_) balanca_ = platform::BalancaLocal::vincula(ajustes_.biblioteca, ajustes_.diretorioPrograma);
  return *balanca_;
}

std::string ServicoBalanca::preparaBalanca() {
  UsoDaBiblioteca uso(*this, Uso::PodeEsperar);
  return balanca().avisos();
}

namespace {

// The reading the word asks for, its port, model and mode filled in. The
// service checks no word: a port field out of range names a port the
// library will not open, and the reading fails there.
LeituraTomada leituraDa(int32_t palavra) {
  const auto campos = NS_IBalanca::desempacotaConfiguracao(palavra);
  LeituraTomada l;
  l.porta = platform::nomeDaPorta(campos.porta);
  l.modelo = campos.modelo;
  l.modo = campos.modo;
  return l;
}

}  // namespace

std::optional<LeituraTomada> ServicoBalanca::leSemEsperar() {
  // Binding, which may wait too, is le()'s.
  UsoDaBiblioteca uso(*this, Uso::SemEspera);
  if (!uso.tomada() || !balanca_) return std::nullopt;
  LeituraTomada l = leituraDa(configuracao());
  if (!leNaBiblioteca(*balanca_, l, true)) return std::nullopt;
  return l;
}

LeituraTomada ServicoBalanca::le() {
  // The simulated scale as the connections read it, so that this reading
  // (the page's beat) never sends theirs the long way.
  if (auto lida = leSemEsperar()) return std::move(*lida);
  LeituraTomada l = leituraDa(configuracao());
  UsoDaBiblioteca uso(*this, Uso::PodeEsperar);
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
