#include "server/Leituras.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <thread>
#include <vector>

#include "platform/Texto8Bits.h"

namespace server {

namespace asio = boost::asio;
using Relogio = std::chrono::steady_clock;

service::Leitura formaComum(const LeituraTomada& l) {
  service::Leitura c;
  if (l.seq != 0) c.seq = l.seq;
  // No weight when the reading failed; an empty one when the scale gave an
  // empty text.
  if (l.erro.empty()) c.peso = platform::paraUtf8(l.peso);
  else c.erro = platform::paraUtf8(l.erro);
  c.porta = l.porta;
  c.modelo = l.modelo;
  c.modo = l.modo;
  c.instante = service::instanteUtc(l.quando);
  c.desfecho = std::string(nomeDo(l.resultado));
  if (l.tipada) service::preencheTipada(c, *l.tipada);
  return c;
}

// One scale: its thread, the requests waiting for its next reading, and
// its beat.
class Leituras::Balanca {
 public:
  Balanca(Leituras& dono, Leitor le, LeitorSemEspera semEspera)
      : dono_(dono), le_(std::move(le)), semEspera_(std::move(semEspera)), trabalho_(fila_.get_executor()),
        relogio_(fila_), fio_([this] { fila_.run(); }) {}
  ~Balanca() { para(); }

  void pede(Entrega entrega, bool numerada) {
    // Two wake-ups fewer: no post to this scale's thread, none back.
    if (semEspera_)
      if (auto lida = semEspera_()) return entrega(registra(std::move(*lida), numerada));
    std::lock_guard trava(guarda_);
    esperando_.push_back(std::move(entrega));
    numerar_ = numerar_ || numerada;
    if (agendada_) return;
    agendada_ = true;
    asio::post(fila_, [this] { leParaOsQueEsperam(); });
  }

  void inscreve(uint64_t chave, std::chrono::milliseconds intervalo, Entrega entrega) {
    std::lock_guard trava(guarda_);
    const auto agora = Relogio::now();
    Inscrito inscrito{intervalo, agora, std::move(entrega)};
    // Into the beat under way when its next reading is no further than an
    // interval away: watchers of the same interval share every reading.
    if (ativa_ && proximaBatida_ - agora <= intervalo) inscrito.proxima = proximaBatida_;
    inscritos_.emplace(chave, std::move(inscrito));
    if (!ativa_) {
      // The first watcher starts the beat with a reading at once.
      ativa_ = true;
      proximaBatida_ = agora;
      asio::post(fila_, [this] { tique(); });
    } else if (agora < proximaBatida_ && inscritos_.at(chave).proxima == agora) {
      proximaBatida_ = agora;
      asio::post(fila_, [this] { arma(); });
    }
  }

  void cancela(uint64_t chave) {
    std::lock_guard trava(guarda_);
    inscritos_.erase(chave);
  }

  size_t inscritos() {
    std::lock_guard trava(guarda_);
    return inscritos_.size();
  }

  std::shared_ptr<const LeituraTomada> ultima() {
    std::lock_guard trava(guarda_);
    return ultima_;
  }

  void para() {
    if (!fio_.joinable()) return;
    {
      std::lock_guard trava(guarda_);
      parando_ = true;
    }
    // The reading in progress ends; what waits behind it is dropped.
    trabalho_.reset();
    fila_.stop();
    fio_.join();
  }

 private:
  struct Inscrito {
    std::chrono::milliseconds intervalo;
    Relogio::time_point proxima;
    Entrega entrega;
  };

  std::shared_ptr<const LeituraTomada> le(bool numerada) { return registra(le_(), numerada); }

  // A reading as it ended: counted, numbered when asked, the latest.
  std::shared_ptr<const LeituraTomada> registra(LeituraTomada lida, bool numerada) {
    auto leitura = std::make_shared<LeituraTomada>(std::move(lida));
    // Readings of the --scales threads were counted where they were taken.
    if (!leitura->contada) dono_.metricas_.leitura(leitura->porta, leitura->resultado, leitura->duracao, leitura->motivo);
    if (numerada) leitura->seq = ++dono_.numero_;
    std::lock_guard trava(guarda_);
    ultima_ = leitura;
    return leitura;
  }

  void leParaOsQueEsperam() {
    std::vector<Entrega> estes;
    bool numerada = false;
    {
      // Whoever comes from here on waits for the next reading: this one may
      // already be under way for them.
      std::lock_guard trava(guarda_);
      estes.swap(esperando_);
      numerada = std::exchange(numerar_, false);
      agendada_ = false;
    }
    const auto leitura = le(numerada);
    for (auto& entrega : estes) entrega(leitura);
  }

  void tique() {
    const auto inicio = Relogio::now();
    {
      // With nobody watching the beat stops here: no reading is taken.
      std::lock_guard trava(guarda_);
      if (inscritos_.empty() || parando_) {
        ativa_ = false;
        return;
      }
    }
    const auto leitura = le(true);
    const auto agora = Relogio::now();
    std::vector<Entrega> para;
    {
      std::lock_guard trava(guarda_);
      auto proxima = Relogio::time_point::max();
      for (auto& [chave, inscrito] : inscritos_) {
        // Due, or near enough to share this reading rather than ask for
        // one of its own a moment later.
        if (inscrito.proxima <= inicio + inscrito.intervalo / 2) {
          para.push_back(inscrito.entrega);
          // A fixed beat; a reading slower than the interval is followed at
          // once by the next rather than by a burst of catching up.
          inscrito.proxima += inscrito.intervalo;
          if (inscrito.proxima < agora) inscrito.proxima = agora;
        }
        proxima = std::min(proxima, inscrito.proxima);
      }
      proximaBatida_ = proxima;
    }
    for (const auto& entrega : para) entrega(leitura);
    arma();
  }

  // On the scale's thread: the timer set for the beat's next reading.
  void arma() {
    Relogio::time_point quando;
    {
      std::lock_guard trava(guarda_);
      if (inscritos_.empty() || parando_) {
        ativa_ = false;
        return;
      }
      quando = proximaBatida_;
    }
    relogio_.expires_at(quando);
    relogio_.async_wait([this](boost::system::error_code ec) {
      if (!ec) tique();  // cancelled: arma() set it again, or we stop
    });
  }

  Leituras& dono_;
  Leitor le_;
  LeitorSemEspera semEspera_;
  asio::io_context fila_{1};
  asio::executor_work_guard<asio::io_context::executor_type> trabalho_;
  asio::steady_timer relogio_;  // on the scale's thread only

  std::mutex guarda_;
  std::vector<Entrega> esperando_;
  bool agendada_ = false;  // a reading is posted and has not yet taken its waiters
  bool numerar_ = false;
  std::map<uint64_t, Inscrito> inscritos_;
  bool ativa_ = false;  // a tick is pending or running
  Relogio::time_point proximaBatida_{};
  bool parando_ = false;
  std::shared_ptr<const LeituraTomada> ultima_;

  std::thread fio_;  // last: it starts once the rest is ready
};

Leituras::Leituras(Metricas& metricas) : metricas_(metricas) {}

Leituras::~Leituras() { para(); }

void Leituras::adiciona(std::string chave, Leitor le) { adiciona(std::move(chave), std::move(le), {}); }

void Leituras::adiciona(std::string chave, Leitor le, LeitorSemEspera semEspera) {
  std::lock_guard trava(guarda_);
  balancas_.insert_or_assign(std::move(chave), std::make_unique<Balanca>(*this, std::move(le), std::move(semEspera)));
}

void Leituras::pede(Entrega entrega, bool numerada, std::string_view chave) {
  Balanca* balanca = nullptr;
  {
    std::lock_guard trava(guarda_);
    const auto it = balancas_.find(chave);
    if (parando_ || it == balancas_.end()) return;
    balanca = it->second.get();
  }
  balanca->pede(std::move(entrega), numerada);
}

uint64_t Leituras::inscreve(std::chrono::milliseconds intervalo, Entrega entrega, std::string_view chave) {
  std::lock_guard trava(guarda_);
  const auto it = balancas_.find(chave);
  if (parando_ || it == balancas_.end()) return 0;
  const uint64_t inscricao = ++ultimaInscricao_;
  inscricoes_.emplace(inscricao, it->second.get());
  it->second->inscreve(inscricao, intervalo, std::move(entrega));
  return inscricao;
}

void Leituras::cancela(uint64_t inscricao) {
  std::lock_guard trava(guarda_);
  const auto it = inscricoes_.find(inscricao);
  if (it == inscricoes_.end()) return;
  it->second->cancela(inscricao);
  inscricoes_.erase(it);
}

size_t Leituras::inscritos() const {
  std::lock_guard trava(guarda_);
  return inscricoes_.size();
}

std::shared_ptr<const LeituraTomada> Leituras::ultima(std::string_view chave) const {
  std::lock_guard trava(guarda_);
  const auto it = balancas_.find(chave);
  return it == balancas_.end() ? nullptr : it->second->ultima();
}

void Leituras::para() {
  {
    std::lock_guard trava(guarda_);
    parando_ = true;
  }
  // The scales stay (a late cancela() still finds its own); their threads end.
  for (auto& [chave, balanca] : balancas_) balanca->para();
}

}  // namespace server
