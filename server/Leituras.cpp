#include "server/Leituras.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <future>
#include <thread>
#include <vector>

#include "platform/Texto8Bits.h"
#include "platform/Texto.h"
#include "platform/Traducao.h"
#include "server/Situacao.h"

namespace server {

namespace asio = boost::asio;
using Relogio = std::chrono::steady_clock;

service::Leitura formaComum(const LeituraTomada& l) {
  service::Leitura c;
  if (l.seq != 0) c.seq = l.seq;
  // A weight, or none (null) and why: the failure's text, else the
  // library's reason for an empty one (a garbled line, no answer), in the
  // words the command line prints.
  if (!l.erro.empty()) c.erro = platform::paraUtf8(l.erro);
  else if (!l.peso.empty()) c.peso = platform::paraUtf8(l.peso);
  else c.erro = platform::paraUtf8(l.motivo.empty() ? platform::formata(_("no answer from %s"), l.porta) : l.motivo);
  c.porta = l.porta;
  if (!l.nome.empty()) c.nome = l.nome;
  if (!l.lugar.empty()) c.lugar = l.lugar;
  c.modelo = l.modelo;
  c.modo = l.modo;
  c.instante = platform::instanteUtc(l.quando, true);
  c.desfecho = std::string(nomeDo(l.resultado));
  if (l.tipada) service::preencheTipada(c, *l.tipada);
  // A port that did not open tells no protocol's state, but its own is
  // known: the path to the scale is gone.
  else if (!l.conectada()) c.estado = std::string(situacaoDe(l).estado);
  return c;
}

// One scale: its thread, the requests waiting for its next reading, and
// its beat.
class Leituras::Balanca {
 public:
  // `numeraTodas`: every reading takes a number (a scale of --scales,
  // whose count Modbus shows). `segue`: reads no port itself, but takes
  // the next reading of the port that names at each beat.
  Balanca(Leituras& dono, Fonte fonte, bool numeraTodas = false, std::function<std::string()> segue = {})
      : dono_(dono), le_(std::move(fonte.le)), numeraTodas_(numeraTodas), comandos_(std::move(fonte.comandos)),
        segue_(std::move(segue)), semEspera_(std::move(fonte.semEspera)), trabalho_(fila_.get_executor()),
        relogio_(fila_), fio_([this] { fila_.run(); }) {}
  ~Balanca() { para(); }

  const Comandos& comandos() const { return comandos_; }

  // Sent on the scale's thread before the readings that come after it;
  // `feito(false)` once stopping.
  void comanda(scale::ComandoDeBalanca comando, std::function<void(bool)> feito) {
    {
      std::lock_guard trava(guarda_);
      if (!parando_) {
        pendentes_.emplace_back(comando, std::move(feito));
        asio::post(fila_, [this] { enviaPendentes(); });
        return;
      }
    }
    feito(false);
  }

  // The latest reading and when the scale last gave a weight.
  std::pair<std::shared_ptr<const LeituraTomada>, std::optional<Relogio::time_point>> estado() {
    std::lock_guard trava(guarda_);
    return {ultima_, ultimoPeso_};
  }

  void pede(Entrega entrega, bool numerada) {
    // Two wake-ups fewer: no post to this scale's thread, none back.
    if (semEspera_)
      if (auto lida = semEspera_()) {
        auto leitura = std::make_shared<LeituraTomada>(std::move(*lida));
        conta(*leitura);
        return entrega(registra(std::move(leitura), numerada));
      }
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
    // Asked for as the service stopped: not sent.
    for (auto& [comando, feito] : pendentes_) feito(false);
    pendentes_.clear();
  }

 private:
  struct Inscrito {
    std::chrono::milliseconds intervalo;
    Relogio::time_point proxima;
    Entrega entrega;
  };

  std::shared_ptr<const LeituraTomada> le(bool numerada) {
    std::shared_ptr<LeituraTomada> leitura;
    // A watcher of the configured scale: the next reading of its port now,
    // counted there.
    if (segue_) {
      const std::string outra = segue_();
      // Through the empty key: that port's scale is made if none reads it.
      // Numbered there, so that the page's events and its one-off readings
      // count alike.
      if (const auto dela = dono_.esperaProxima({}, numerada)) {
        leitura = std::make_shared<LeituraTomada>(*dela);
      } else {
        leitura = std::make_shared<LeituraTomada>();
        leitura->porta = outra;
        leitura->erro = "the service is stopping";
        leitura->quando = std::chrono::system_clock::now();
        leitura->fim = Relogio::now();
      }
    } else {
      leitura = std::make_shared<LeituraTomada>(le_());
      conta(*leitura);
    }
    return registra(std::move(leitura), numerada);
  }

  // A reading this scale took itself: when it ended, in the metrics.
  void conta(LeituraTomada& leitura) {
    leitura.fim = Relogio::now();
    contaLeitura(dono_.metricas_, leitura, situacaoDe(leitura).estado);
    if (dono_.observador_) dono_.observador_(leitura);
  }

  // Numbered when asked, and the latest.
  std::shared_ptr<const LeituraTomada> registra(std::shared_ptr<LeituraTomada> leitura, bool numerada) {
    std::lock_guard trava(guarda_);
    if ((numerada || numeraTodas_) && !segue_) leitura->seq = ++numero_;
    ultima_ = leitura;
    if (!leitura->peso.empty()) ultimoPeso_ = leitura->fim;
    return leitura;
  }

  void enviaPendentes() {
    decltype(pendentes_) estes;
    bool parando = false;
    {
      std::lock_guard trava(guarda_);
      estes.swap(pendentes_);
      parando = parando_;
    }
    for (auto& [comando, feito] : estes) {
      bool tomou = false;
      try {
        // Asked for as the service stopped: not sent.
        tomou = !parando && comandos_.envia && comandos_.envia(comando);
      } catch (const std::exception&) {
        // Not taken.
      }
      feito(tomou);
    }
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
  const bool numeraTodas_;
  const Comandos comandos_;
  const std::function<std::string()> segue_;
  const LeitorSemEspera semEspera_;
  uint64_t numero_ = 0;  // under guarda_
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
  std::optional<Relogio::time_point> ultimoPeso_;
  std::vector<std::pair<scale::ComandoDeBalanca, std::function<void(bool)>>> pendentes_;

  std::thread fio_;  // last: it starts once the rest is ready
};

Leituras::Leituras(Metricas& metricas) : metricas_(metricas) {}

Leituras::~Leituras() { para(); }

void Leituras::observa(Observador observador) { observador_ = std::move(observador); }

void Leituras::adiciona(std::string chave, Fonte fonte) {
  std::lock_guard trava(guarda_);
  balancas_.insert_or_assign(std::move(chave), std::make_unique<Balanca>(*this, std::move(fonte)));
}

void Leituras::adicionaPorta(int porta, Fonte fonte, std::chrono::milliseconds intervalo) {
  std::lock_guard trava(guarda_);
  auto balanca = std::make_unique<Balanca>(*this, std::move(fonte), true);
  // Its own beat: a watcher of no one, never cancelled, which the page's and
  // the broker's watchers of the same interval share.
  balanca->inscreve(++ultimaInscricao_, intervalo, [](std::shared_ptr<const LeituraTomada>) {});
  balancas_.insert_or_assign("COM" + std::to_string(porta), std::move(balanca));
  portas_.push_back(porta);
}

void Leituras::configurada(std::function<std::string()> portaAtual, Fabrica fabrica) {
  std::lock_guard trava(guarda_);
  portaConfigurada_ = portaAtual;
  fabrica_ = std::move(fabrica);
  seguidora_ = std::make_unique<Balanca>(*this, Fonte{}, false, std::move(portaAtual));
}

std::vector<int> Leituras::portas() const {
  std::lock_guard trava(guarda_);
  return portas_;
}

Leituras::Balanca* Leituras::acha(std::string_view chave) const {
  std::lock_guard trava(guarda_);
  const auto it = balancas_.find(chave);
  return it == balancas_.end() ? nullptr : it->second.get();
}

Leituras::Balanca* Leituras::resolve(std::string_view chave, std::string* recusa) {
  // Asked before the lock: the word has a lock of its own.
  const std::string porta = chave.empty() && portaConfigurada_ ? portaConfigurada_() : std::string(chave);
  std::lock_guard trava(guarda_);
  if (parando_) return nullptr;
  if (const auto it = balancas_.find(porta); it != balancas_.end()) return it->second.get();
  if (!chave.empty() || !fabrica_) return nullptr;
  if (sobDemanda_ >= kMaxSobDemanda) {
    if (recusa) *recusa = "the service reads at most " + std::to_string(kMaxSobDemanda) + " ports named by the configuration";
    return nullptr;
  }
  ++sobDemanda_;
  auto& nova = balancas_[porta];
  nova = std::make_unique<Balanca>(*this, fabrica_(porta));
  return nova.get();
}

Leituras::Balanca* Leituras::daPorta(int porta) const {
  {
    std::lock_guard trava(guarda_);
    if (std::find(portas_.begin(), portas_.end(), porta) == portas_.end()) return nullptr;
  }
  return acha("COM" + std::to_string(porta));
}

std::shared_ptr<const LeituraTomada> Leituras::esperaProxima(std::string_view chave, bool numerada) {
  auto prometida = std::make_shared<std::promise<std::shared_ptr<const LeituraTomada>>>();
  auto futura = prometida->get_future();
  pede([prometida](std::shared_ptr<const LeituraTomada> l) { prometida->set_value(std::move(l)); }, numerada, chave);
  try {
    return futura.get();
  } catch (const std::future_error&) {
    return nullptr;  // stopping: the request was dropped
  }
}

void Leituras::pede(Entrega entrega, bool numerada, std::string_view chave) {
  std::string recusa;
  Balanca* balanca = resolve(chave, &recusa);
  if (balanca) return balanca->pede(std::move(entrega), numerada);
  if (recusa.empty()) return;
  // Answered at once rather than never.
  auto falhou = std::make_shared<LeituraTomada>();
  falhou->porta = portaConfigurada_ ? portaConfigurada_() : std::string(chave);
  falhou->erro = std::move(recusa);
  falhou->quando = std::chrono::system_clock::now();
  falhou->fim = Relogio::now();
  entrega(std::move(falhou));
}

uint64_t Leituras::inscreve(std::chrono::milliseconds intervalo, Entrega entrega, std::string_view chave) {
  std::lock_guard trava(guarda_);
  Balanca* balanca = nullptr;
  if (chave.empty() && seguidora_) {
    balanca = seguidora_.get();
  } else if (const auto it = balancas_.find(chave); it != balancas_.end()) {
    balanca = it->second.get();
  }
  if (parando_ || !balanca) return 0;
  const uint64_t inscricao = ++ultimaInscricao_;
  inscricoes_.emplace(inscricao, balanca);
  balanca->inscreve(inscricao, intervalo, std::move(entrega));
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
  const std::string porta = chave.empty() && portaConfigurada_ ? portaConfigurada_() : std::string(chave);
  std::lock_guard trava(guarda_);
  const auto it = balancas_.find(porta);
  return it == balancas_.end() ? nullptr : it->second->ultima();
}

std::vector<MedidaDaBalanca> Leituras::medidas() const {
  const auto agora = Relogio::now();
  std::vector<MedidaDaBalanca> medidas;
  for (int porta : portas()) {
    const auto nome = "COM" + std::to_string(porta);
    const auto [ultima, ultimoPeso] = daPorta(porta)->estado();
    MedidaDaBalanca m;
    m.porta = nome;
    m.conectada = ultima && ultima->conectada();
    if (ultima) m.nome = ultima->nome;
    m.idade = std::chrono::duration<double>(agora - ultimoPeso.value_or(inicio_)).count();
    if (ultima) {
      const auto situacao = situacaoDe(*ultima);
      m.estado = situacao.estado;
      if (situacao.peso) {
        // One division, so that 12345 and 3 places read 12.345 exactly.
        double escala = 1;
        for (int i = 0; i < situacao.peso->decimais; ++i) escala *= 10;
        m.peso = situacao.peso->valor / escala;
      }
    }
    medidas.push_back(std::move(m));
  }
  return medidas;
}

std::optional<modbus::LeituraModbus> Leituras::ultima(int porta) const {
  auto* balanca = daPorta(porta);
  if (!balanca) return std::nullopt;
  const auto l = balanca->ultima();
  // Not read yet: no answer so far, as old as the service.
  if (!l) return modbus::LeituraModbus{0, 0, modbus::kSemResposta, 0, inicio_};
  const auto s = situacaoDe(*l);
  const auto peso = s.peso.value_or(Numero{});
  return modbus::LeituraModbus{peso.valor, peso.decimais, s.bits, static_cast<uint16_t>(l->seq), l->fim};
}

bool Leituras::temComando(int porta, scale::ComandoDeBalanca comando) const {
  auto* balanca = daPorta(porta);
  return balanca && balanca->comandos().tem && balanca->comandos().tem(comando);
}

void Leituras::executa(int porta, scale::ComandoDeBalanca comando, std::function<void(bool)> feito) {
  auto* balanca = daPorta(porta);
  if (!balanca || !balanca->comandos().envia) return feito(false);
  balanca->comanda(comando, std::move(feito));
}

void Leituras::para() {
  {
    std::lock_guard trava(guarda_);
    parando_ = true;
  }
  // The scales stay (a late cancela() still finds its own); their threads
  // end, the watcher of the configured scale's first: it may be waiting for
  // another's reading, which stopping drops.
  if (seguidora_) seguidora_->para();
  for (auto& [chave, balanca] : balancas_) balanca->para();
}

}  // namespace server
