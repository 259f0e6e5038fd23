/*
 * Runs the service's weighings, audit entries and chain check on one worker thread. The worker
 * runs queued tasks in order of due time. A weighing asks the reading thread for a reading and
 * retries every 50 ms while the weight moves, until it is stable or 10 s have passed. Audit
 * entries are counted into the metrics, and those counts are first seeded by walking the whole
 * store at start. Without a store, every request is answered 503 with the reason the store failed
 * to open.
 */
#include "server/Pesagens.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>

#include "platform/Traducao.h"
#include "registros/Captura.h"
#include "registros/Json.h"
#include "server/Leituras.h"
#include "server/Metricas.h"

namespace server {

namespace {

// Never reset: counted again from the audit trail when the service starts.
const Familia kAlteracoes("gravex_audit_configuration_changes_total", TipoDeFamilia::Contador,
                          "Changes of the configuration word, the mapping and the users in the audit trail");
const Familia kComandos("gravex_audit_commands_total", TipoDeFamilia::Contador,
                        "Tare and zero commands in the audit trail");

// Only tare and zero count as commands; any other audit event counts as a change of the word,
// mapping or users.
bool ehComando(std::string_view evento) { return evento == "tare" || evento == "zero"; }

std::string erro(std::string_view texto) { return nlohmann::ordered_json{{"error", texto}}.dump(); }

// kPrazo is how long one weighing may wait for a stable weight, and kPausa is the gap between its
// readings.
constexpr auto kPrazo = std::chrono::seconds(10);
constexpr auto kPausa = std::chrono::milliseconds(50);

}  // namespace

// Shared by every retry of one weighing; porque holds the latest reason it could not be stored,
// which the 409 answer reports.
struct Pesagens::Tentativa {
  std::string porta, usuario, referencia;
  Conclusao conclui;
  std::chrono::steady_clock::time_point prazo;
  std::string porque;
};

Pesagens::Pesagens(registros::OpcoesDoArmazem opcoes, Leituras& leituras, Metricas& metricas)
    : leituras_(leituras), metricas_(metricas) {
  metricas_.registra(kAlteracoes);
  metricas_.registra(kComandos);
  // If the store fails to open, armazem_ stays null and motivo_ keeps why, so pesa and verifica
  // answer 503 and audita only logs.
  try {
    armazem_ = std::make_unique<registros::Armazem>(opcoes);
    uint64_t alteracoes = 0, comandos = 0;
    // Each callback returns true, so no record stops the walk; records that are not audit entries
    // are just skipped.
    armazem_->percorre([&](const registros::RegistroLido& l) {
      if (l.registro.tipo != registros::kTipoAuditoria) return true;
      (ehComando(l.registro.evento) ? comandos : alteracoes)++;
      return true;
    });
    metricas_.soma(kAlteracoes, {}, alteracoes);
    metricas_.soma(kComandos, {}, comandos);
    alteracoes_ = alteracoes;
    comandos_ = comandos;
  } catch (const std::exception& e) {
    armazem_.reset();
    motivo_ = e.what();
    std::cerr << "gravex-service: " << platform::formata(_("no weighing records: %s"), motivo_) << '\n';
  }
  // Started last, once armazem_ is settled, so no task sees a store still being opened.
  trabalhador_ = std::thread([this] { trabalha(); });
}

// parando_ is set under the lock so the worker's wait cannot miss it; tasks still queued are never
// run, and the store is freed only after the join.
Pesagens::~Pesagens() {
  {
    std::lock_guard trava(mutex_);
    parando_ = true;
  }
  vez_.notify_all();
  trabalhador_.join();
  armazem_.reset();
}

void Pesagens::agenda(std::chrono::steady_clock::time_point quando, std::function<void()> tarefa) {
  {
    std::lock_guard trava(mutex_);
    tarefas_.emplace_back(quando, std::move(tarefa));
  }
  vez_.notify_all();
}

void Pesagens::trabalha() {
  std::unique_lock trava(mutex_);
  while (!parando_) {
    if (tarefas_.empty()) {
      vez_.wait(trava);
      continue;
    }
    // For equal due times min_element returns the first, so tasks queued for the same instant run
    // in the order they arrived.
    const auto proxima = std::min_element(tarefas_.begin(), tarefas_.end(),
                                          [](const auto& a, const auto& b) { return a.first < b.first; });
    if (proxima->first > std::chrono::steady_clock::now()) {
      // Wakes when the task is due or when agenda adds one, then scans again, since a new task may
      // be due sooner.
      vez_.wait_until(trava, proxima->first);
      continue;
    }
    auto tarefa = std::move(proxima->second);
    tarefas_.erase(proxima);
    // The lock is released while the task runs, so the task can call agenda without deadlocking.
    trava.unlock();
    tarefa();
    trava.lock();
  }
}

void Pesagens::pesa(std::string porta, std::string usuario, std::string referencia, Conclusao conclui) {
  if (!armazem_) return conclui(503, erro(platform::formata(_("no weighing records: %s"), motivo_)));
  auto t = std::make_shared<Tentativa>(Tentativa{std::move(porta), std::move(usuario), std::move(referencia),
                                                 std::move(conclui), std::chrono::steady_clock::now() + kPrazo,
                                                 _("no reading from the scale")});
  agenda(std::chrono::steady_clock::now(), [this, t] { tenta(t); });
}

// One reading asked; on the scale's thread it is only handed back here.
void Pesagens::tenta(std::shared_ptr<Tentativa> t) {
  leituras_.pede(
      [this, t](std::shared_ptr<const LeituraTomada> leitura) {
        agenda(std::chrono::steady_clock::now(), [this, t, leitura] {
          if (leitura->tipada) {
            t->porque = registros::porqueNaoPesa(*leitura->tipada);
          } else {
            t->porque = leitura->erro.empty() ? std::string(_("the scale's protocol does not tell whether its weight is stable"))
                                              : leitura->erro;
          }
          // An empty reason means a stable weight; the answer is 200 with the stored record only
          // after the store confirms the write, or 507 if it fails.
          if (t->porque.empty()) {
            auto r = registros::pesagemDe(*leitura->tipada);
            r.porta = leitura->porta;
            r.usuario = t->usuario;
            r.referencia = t->referencia;
            armazem_->gravaDepois(std::move(r), [t](registros::Registro feito, std::exception_ptr falha) {
              if (!falha) return t->conclui(200, registros::jsonDe(feito).dump());
              try {
                std::rethrow_exception(falha);
              } catch (const std::exception& e) {
                t->conclui(507, erro(e.what()));
              }
            });
            return;
          }
          // Only a moving weight is worth waiting on.
          const bool movendo = leitura->tipada && leitura->tipada->temValor && leitura->tipada->estavel == 0;
          if (!movendo || std::chrono::steady_clock::now() >= t->prazo)
            return t->conclui(409, erro(platform::formata(_("no weighing recorded: %s"), t->porque)));
          agenda(std::chrono::steady_clock::now() + kPausa, [this, t] { tenta(t); });
        });
      },
      false, t->porta);
}

void Pesagens::verifica(Conclusao conclui) {
  if (!armazem_) return conclui(503, erro(platform::formata(_("no weighing records: %s"), motivo_)));
  // Runs on the worker, so the check never overlaps a weighing's steps; an exception becomes a
  // 500.
  agenda(std::chrono::steady_clock::now(), [this, conclui = std::move(conclui)] {
    try {
      conclui(200, registros::jsonDe(armazem_->verifica()).dump());
    } catch (const std::exception& e) {
      conclui(500, erro(e.what()));
    }
  });
}

void Pesagens::audita(std::string evento, std::string detalhe, std::string usuario) {
  const auto falhou = [](const std::string& evento, const std::string& detalhe, const std::string& porque) {
    std::cerr << "gravex-service: "
              << platform::formata(_("the audit trail could not record %s (%s): %s"), evento, detalhe, porque)
              << '\n';
  };
  if (!armazem_) return falhou(evento, detalhe, motivo_);
  registros::Registro r;
  r.tipo = registros::kTipoAuditoria;
  r.evento = std::move(evento);
  r.detalhe = std::move(detalhe);
  r.usuario = std::move(usuario);
  armazem_->gravaDepois(std::move(r), [this, falhou](registros::Registro feito, std::exception_ptr falha) {
    if (!falha) {
      // Both the atomic count and the metric grow only after a confirmed write, keeping them equal
      // to what the startup walk would count.
      ++(ehComando(feito.evento) ? comandos_ : alteracoes_);
      return metricas_.soma(ehComando(feito.evento) ? kComandos : kAlteracoes, {});
    }
    try {
      std::rethrow_exception(falha);
    } catch (const std::exception& e) {
      falhou(feito.evento, feito.detalhe, e.what());
    }
  });
}

}  // namespace server
