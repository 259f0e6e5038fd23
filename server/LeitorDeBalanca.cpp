#include "server/LeitorDeBalanca.h"

#include <thread>

#include "gravexlib/Mapeamento.h"
#include "platform/Erros.h"

namespace server {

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

// The library taken for one use while it lives; with Uso::SemEspera it
// may come back without it (tomada() false).
class LeitorDeBalanca::UsoDaBiblioteca {
 public:
  UsoDaBiblioteca(LeitorDeBalanca& s, Uso uso) : s_(s), este_(uso) {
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

  LeitorDeBalanca& s_;
  const Uso este_;  // the use asked for
  bool tomada_ = false;
};

LeitorDeBalanca::LeitorDeBalanca(Vinculo vincula) : vincula_(std::move(vincula)) {}

LeitorDeBalanca::LeitorDeBalanca(platform::BalancaLocal balanca) : balanca_(std::move(balanca)), vinculada_(true) {}

platform::BalancaLocal& LeitorDeBalanca::balanca() {
  if (!balanca_) {
    if (!vincula_) throw platform::Falha("no scale library");
    balanca_ = vincula_();
    vinculada_.store(true, std::memory_order_release);
  }
  return *balanca_;
}

std::string LeitorDeBalanca::prepara() {
  UsoDaBiblioteca uso(*this, Uso::PodeEsperar);
  return balanca().avisos();
}

namespace {

LeituraTomada leituraDe(const std::string& porta, int32_t modelo, int32_t modo) {
  LeituraTomada l;
  l.porta = porta;
  // As the mapping names the scale at the moment of the reading.
  auto [nome, lugar] = gravexlib::nomeDaBalanca(porta);
  l.nome = std::move(nome);
  l.lugar = std::move(lugar);
  l.modelo = modelo;
  l.modo = modo;
  return l;
}

}  // namespace

std::optional<LeituraTomada> LeitorDeBalanca::leSemEsperar(const std::string& porta, int32_t modelo, int32_t modo) {
  // Binding, which may wait too, is le()'s.
  UsoDaBiblioteca uso(*this, Uso::SemEspera);
  if (!uso.tomada() || !balanca_) return std::nullopt;
  LeituraTomada l = leituraDe(porta, modelo, modo);
  if (!leNaBiblioteca(*balanca_, l, true)) return std::nullopt;
  return l;
}

LeituraTomada LeitorDeBalanca::le(const std::string& porta, int32_t modelo, int32_t modo) {
  // The simulated scale as the connections read it, so that this reading
  // (the page's beat) never sends theirs the long way.
  if (auto lida = leSemEsperar(porta, modelo, modo)) return std::move(*lida);
  LeituraTomada l = leituraDe(porta, modelo, modo);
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

bool LeitorDeBalanca::temComando(const std::string& porta, scale::ComandoDeBalanca comando) const {
  if (!vinculada_.load(std::memory_order_acquire)) return false;
  try {
    return balanca_->temComando(comando) && balanca_->portaAceita(porta, comando);
  } catch (const std::exception&) {
    return false;
  }
}

bool LeitorDeBalanca::envia(const std::string& porta, int32_t modelo, int32_t modo, scale::ComandoDeBalanca comando) {
  UsoDaBiblioteca uso(*this, Uso::PodeEsperar);
  bool tomou = false;
  try {
    auto& b = balanca();
    b.abrePorta(porta, modelo, modo);
    try {
      tomou = b.comanda(comando).empty();
    } catch (const std::exception&) {
      // The library raised: not taken, and the port is given back below.
    }
    b.fechaPorta();
  } catch (const std::exception&) {
    // Not bound, the port did not open, or would not close: not taken.
  }
  return tomou;
}

Leituras::Fonte fonteDe(std::shared_ptr<LeitorDeBalanca> leitor, std::string porta, ModeloEModo modeloEModo) {
  const auto ajustes = [modeloEModo] { return modeloEModo ? modeloEModo() : std::pair<int32_t, int32_t>{0, 0}; };
  return {[leitor, porta, ajustes] {
            const auto [modelo, modo] = ajustes();
            return leitor->le(porta, modelo, modo);
          },
          [leitor, porta, ajustes] {
            const auto [modelo, modo] = ajustes();
            return leitor->leSemEsperar(porta, modelo, modo);
          },
          {[leitor, porta](scale::ComandoDeBalanca comando) { return leitor->temComando(porta, comando); },
           [leitor, porta, ajustes](scale::ComandoDeBalanca comando) {
             const auto [modelo, modo] = ajustes();
             return leitor->envia(porta, modelo, modo, comando);
           }}};
}

BibliotecaDeBalancas::BibliotecaDeBalancas(std::filesystem::path arquivo, std::filesystem::path diretorio)
    : arquivo_(std::move(arquivo)), diretorio_(std::move(diretorio)) {
  padrao_ = std::make_shared<LeitorDeBalanca>([this] {
    prepara();
    std::lock_guard trava(guarda_);
    return biblioteca_->estadoComum();
  });
}

std::string BibliotecaDeBalancas::prepara() {
  std::lock_guard trava(guarda_);
  if (!biblioteca_) biblioteca_ = platform::BalancaLocal::vincula(arquivo_, diretorio_);
  return biblioteca_->avisos();
}

bool BibliotecaDeBalancas::temInstancias() const {
  std::lock_guard trava(guarda_);
  return biblioteca_ && biblioteca_->temInstancias();
}

std::string BibliotecaDeBalancas::arquivo() const {
  std::lock_guard trava(guarda_);
  return biblioteca_ ? biblioteca_->arquivo() : std::string();
}

std::shared_ptr<LeitorDeBalanca> BibliotecaDeBalancas::leitorNovo() {
  std::lock_guard trava(guarda_);
  if (biblioteca_ && biblioteca_->temInstancias()) {
    try {
      return std::make_shared<LeitorDeBalanca>(biblioteca_->novaInstancia());
    } catch (const std::exception&) {
      // No instance to be had: this scale shares the library's own state.
    }
  }
  return padrao_;
}

}  // namespace server
