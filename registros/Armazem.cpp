/*
 * Keeps an append-only, digest-chained SQLite store of records, with one writer object per file
 * and any number of readers. The writer's constructor takes an exclusive flock on a side lock
 * file, opens the database, loads and checks the seal, then starts a thread that drains a queue.
 * gravaDepois and grava enqueue records; escreve takes whatever is queued as one batch, and
 * escreveLote writes it in one transaction with the seal, then reads it back. selo_ is the
 * writer's in-memory copy of the seal, touched only by the constructor and that thread. Reads (le,
 * percorre, verifica, quantos) each open their own read-only connection through abreVista, so they
 * never use banco_ and also work in a reader object, which keeps no connection.
 */
#include "registros/Armazem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <future>

#include "platform/Traducao.h"

namespace registros {

namespace {

// The triggers refuse every UPDATE or DELETE on registro, and the CHECK keeps selo to the single
// row 1, which INSERT OR REPLACE overwrites at each commit. Each statement is IF NOT EXISTS, so
// the whole script runs on every open of an existing file.
constexpr const char* kEsquema = R"(
CREATE TABLE IF NOT EXISTS registro(id INTEGER PRIMARY KEY, corpo BLOB NOT NULL, digest BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS selo(unico INTEGER PRIMARY KEY CHECK(unico = 1), corpo BLOB NOT NULL, digest BLOB NOT NULL);
CREATE TRIGGER IF NOT EXISTS registro_sem_alteracao BEFORE UPDATE ON registro
  BEGIN SELECT RAISE(ABORT, 'records are append-only'); END;
CREATE TRIGGER IF NOT EXISTS registro_sem_remocao BEFORE DELETE ON registro
  BEGIN SELECT RAISE(ABORT, 'records are append-only'); END;
PRAGMA user_version = 1;
)";

// One prepared statement, finalized at the end of its scope.
class Instrucao {
 public:
  Instrucao(sqlite3* banco, const char* sql) {
    // On failure stmt_ stays null; callers test pronta() before stepping, and finalizing a null
    // statement in the destructor does nothing.
    if (sqlite3_prepare_v2(banco, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Instrucao() { sqlite3_finalize(stmt_); }
  Instrucao(const Instrucao&) = delete;
  Instrucao& operator=(const Instrucao&) = delete;
  bool pronta() const { return stmt_ != nullptr; }
  sqlite3_stmt* operator*() const { return stmt_; }
  void liga(int i, int64_t n) { sqlite3_bind_int64(stmt_, i, n); }
  // SQLITE_STATIC means SQLite does not copy the bytes, so the viewed string must outlive every
  // step that uses this binding; reinicia clears the bindings before the next record binds its
  // own.
  void liga(int i, std::string_view b) {
    sqlite3_bind_blob(stmt_, i, b.data(), static_cast<int>(b.size()), SQLITE_STATIC);
  }
  int passo() { return sqlite3_step(stmt_); }
  void reinicia() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  // The view points into SQLite's memory and is good only until the next passo, reinicia or
  // finalize; callers that keep it copy it into a std::string first.
  std::string_view blob(int i) const {
    const void* p = sqlite3_column_blob(stmt_, i);
    return {static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))};
  }
  int64_t inteiro(int i) const { return sqlite3_column_int64(stmt_, i); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// A body that cannot be parsed still yields a record carrying its id, so the caller can say which
// row is unsound. Every caller here passes a null anterior, so integro covers the digest alone and
// the caller judges the link.
RegistroLido lido(const Chave& chave, int64_t id, std::string_view corpo, std::string_view digest,
                  std::optional<std::string_view> anterior) {
  RegistroLido l;
  if (auto r = leCanonico(corpo)) l.registro = std::move(*r);
  else l.registro.id = id;
  l.integro = registroIntegro(chave, id, corpo, digest, anterior);
  return l;
}

}  // namespace

// A connection of its own for each reading, in one read transaction: it
// sees whole transactions only (never the writer's one under way), and
// its seal and rows are of the same moment.
struct VistaDoArmazem {
  sqlite3* banco = nullptr;
  std::optional<std::pair<std::string, std::string>> seloBytes;  // canonical bytes and digest
  // Set only when the seal's bytes parse and its digest checks with the key; otherwise it keeps
  // its default value.
  Selo selo;
  ~VistaDoArmazem() { sqlite3_close(banco); }
};

// One queued record and its callback; erro stays null unless validation, capacity, the transaction
// or the read-back fails for it.
struct Armazem::Pendente {
  Registro registro;
  QuandoGuardado quandoGuardado;
  std::exception_ptr erro;
};

// Fixed width and UTC, so these strings sort in time order and abreEspaco can compare them as
// text. For 1234 ms since the epoch, s = 1 and the fraction is 1234 % 1000 = 234, ending in
// ":01.234Z".
std::string instanteDoRegistro(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  const std::time_t s = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&s, &tm);
  char texto[96];
  std::snprintf(texto, sizeof texto, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return texto;
}

std::filesystem::path arquivoDaChave(const OpcoesDoArmazem& opcoes) {
  return opcoes.chave.empty() ? opcoes.arquivo.parent_path() / "registros.key" : opcoes.chave;
}

Armazem::Armazem(OpcoesDoArmazem opcoes) : Armazem(std::move(opcoes), true) {}

std::unique_ptr<Armazem> Armazem::paraLer(OpcoesDoArmazem opcoes) {
  return std::unique_ptr<Armazem>(new Armazem(std::move(opcoes), false));
}

Armazem::Armazem(OpcoesDoArmazem opcoes, bool escrita) : opcoes_(std::move(opcoes)) {
  const auto& arquivo = opcoes_.arquivo;
  if (escrita) {
    // The lock first: a second writer learns it before touching anything.
    const auto travaArquivo = arquivo.string() + ".lock";
    // Created if absent, owner-only; O_CLOEXEC keeps the descriptor, and with it the lock, out of
    // programs this process executes.
    trava_ = ::open(travaArquivo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (trava_ < 0)
      throw Falha(platform::formata(_("the record store %s cannot be opened for writing: %s"), arquivo.string(),
                                    std::strerror(errno)));
    // LOCK_NB makes a second writer fail at once instead of waiting; the lock holds as long as
    // trava_ stays open, until the destructor closes it.
    if (::flock(trava_, LOCK_EX | LOCK_NB) != 0) {
      ::close(trava_);
      throw Falha(platform::formata(_("the record store %s is in use by another process"), arquivo.string()));
    }
    chave_ = Chave::abreOuCria(arquivoDaChave(opcoes_));
  } else {
    std::error_code erro;
    if (!std::filesystem::exists(arquivo, erro))
      throw Falha(platform::formata(_("there is no record store at %s"), arquivo.string()));
    chave_ = Chave::abre(arquivoDaChave(opcoes_));
  }
  // A reader stops here: it keeps no connection, and each read opens its own through abreVista.
  if (!escrita) return;
  if (sqlite3_open_v2(arquivo.c_str(), &banco_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    const std::string porque = banco_ ? sqlite3_errmsg(banco_) : "out of memory";
    sqlite3_close(banco_);
    banco_ = nullptr;
    if (trava_ >= 0) ::close(trava_);
    throw Falha(platform::formata(_("the record store %s cannot be opened: %s"), arquivo.string(), porque));
  }
  // An operation waits up to 5000 ms for a lock held by another connection before it gives
  // SQLITE_BUSY.
  sqlite3_busy_timeout(banco_, 5000);
  try {
    // WAL lets the read-only views read while the writer commits; synchronous FULL makes COMMIT
    // durable before it returns, which the read-back in escreveLote relies on.
    executa("PRAGMA journal_mode = WAL");
    executa("PRAGMA synchronous = FULL");
    executa(kEsquema);
    if (sqlite3_db_readonly(banco_, "main") == 1)
      throw Falha(platform::formata(_("the record store %s is read-only: no weighing can be stored"),
                                    arquivo.string()));
    // The chain goes on from the seal: one that does not hold is not
    // written over.
    Instrucao s(banco_, "SELECT corpo, digest FROM selo WHERE unico = 1");
    if (!s.pronta()) falhaDoBanco(banco_, "read");
    // No seal row means a new, empty store, and selo_ keeps its default value.
    if (s.passo() == SQLITE_ROW) {
      auto selo = leSelo(s.blob(0));
      if (!selo || !chave_->confere(s.blob(0), s.blob(1)))
        throw Falha(platform::formata(_("the record store %s has a seal that does not hold: run 'gravex records "
                                        "verify'"),
                                      arquivo.string()));
      selo_ = std::move(*selo);
    }
  } catch (...) {
    // A constructor that throws never reaches the destructor, so the connection and the lock are
    // released here before the failure goes on.
    sqlite3_close(banco_);
    if (trava_ >= 0) ::close(trava_);
    throw;
  }
  // Started last, once selo_, chave_ and banco_ are set, since the thread uses them from then on.
  escritor_ = std::thread([this] { escreve(); });
}

Armazem::~Armazem() {
  // Only a writer has a thread. parando_ is set under the mutex so the thread cannot miss it
  // between its test and its wait.
  if (escritor_.joinable()) {
    {
      std::lock_guard trava(mutex_);
      parando_ = true;
    }
    vez_.notify_one();
    escritor_.join();
  }
  sqlite3_close(banco_);
  if (trava_ >= 0) ::close(trava_);
}

void Armazem::executa(const char* sql) const {
  if (sqlite3_exec(banco_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) falhaDoBanco(banco_, "write");
}

void Armazem::falhaDoBanco(sqlite3* banco, const char* oque) const {
  const std::string porque = sqlite3_errmsg(banco);
  if (std::string_view(oque) == "write")
    throw Falha(platform::formata(_("the record store %s could not be written (%s): nothing was stored"),
                                  opcoes_.arquivo.string(), porque));
  throw Falha(platform::formata(_("the record store %s could not be read (%s)"), opcoes_.arquivo.string(), porque));
}

Registro Armazem::grava(Registro r) {
  std::promise<Registro> guardado;
  auto futuro = guardado.get_future();
  gravaDepois(std::move(r), [&guardado](Registro feito, std::exception_ptr erro) {
    if (erro) guardado.set_exception(erro);
    else guardado.set_value(std::move(feito));
  });
  return futuro.get();
}

void Armazem::gravaDepois(Registro r, QuandoGuardado quandoGuardado) {
  if (trava_ < 0) throw Falha(_("the record store was opened for reading only"));
  std::lock_guard trava(mutex_);
  fila_.push_back({std::move(r), std::move(quandoGuardado), {}});
  vez_.notify_one();
}

void Armazem::escreve() {
  std::unique_lock trava(mutex_);
  for (;;) {
    // The thread leaves only when stopping and the queue is empty, so records queued before
    // destruction are still written and answered.
    vez_.wait(trava, [this] { return parando_ || !fila_.empty(); });
    if (fila_.empty()) return;
    std::vector<Pendente> lote;
    // The queue is taken whole and the lock released while writing, so new records queue for the
    // next batch instead of waiting on the disk; callbacks also run without the lock.
    lote.swap(fila_);
    trava.unlock();
    escreveLote(lote);
    for (auto& p : lote) p.quandoGuardado(std::move(p.registro), p.erro);
    trava.lock();
  }
}

void Armazem::abreEspaco(int64_t precisa, const std::string& agora) {
  const int64_t guardados = selo_.ultimo - selo_.primeiro + 1;
  // guardados counts the rows from primeiro to ultimo; an empty store (ultimo 0) or a batch that
  // fits prunes nothing.
  if (selo_.ultimo == 0 || guardados + precisa <= opcoes_.capacidade) return;
  // Only records older than the retention go, oldest first, and a little
  // more than needed so that a full store does not prune at every record.
  const auto limite = instanteDoRegistro(std::chrono::system_clock::now() - opcoes_.retencao);
  (void)agora;
  // The excess plus 1% of capacity: with capacity 10,000,000 full and 3 records to add, quer = 3 +
  // 100,000 = 100,003 oldest rows are candidates.
  const int64_t quer = guardados + precisa - opcoes_.capacidade + opcoes_.capacidade / 100;
  Instrucao s(banco_, "SELECT id, corpo, digest FROM registro WHERE id >= ? ORDER BY id LIMIT ?");
  if (!s.pronta()) falhaDoBanco(banco_, "read");
  s.liga(1, selo_.primeiro);
  s.liga(2, quer);
  int64_t ate = 0;
  std::string digest;
  while (s.passo() == SQLITE_ROW) {
    const auto r = leCanonico(s.blob(1));
    // Stops at the first row that cannot be parsed or is not older than the retention limit, so
    // only an unbroken run of old rows from the start goes; both instants share one fixed-width
    // format, so text order is time order.
    if (!r || r->instante >= limite) break;
    ate = s.inteiro(0);
    digest = std::string(s.blob(2));
  }
  // Nothing old enough to remove; escreveLote then cuts the batch to the room left.
  if (ate == 0) return;
  // The trigger is dropped and recreated inside the batch's transaction, so a failure rolls back
  // both the removal and the trigger change.
  executa("DROP TRIGGER registro_sem_remocao");
  Instrucao apaga(banco_, "DELETE FROM registro WHERE id <= ?");
  apaga.liga(1, ate);
  if (!apaga.pronta() || apaga.passo() != SQLITE_DONE) falhaDoBanco(banco_, "write");
  executa("CREATE TRIGGER registro_sem_remocao BEFORE DELETE ON registro "
          "BEGIN SELECT RAISE(ABORT, 'records are append-only'); END");
  // The last removed row's digest becomes the link the new first row is checked against, so the
  // chain stays verifiable from its new start.
  selo_.primeiro = ate + 1;
  selo_.antesDoPrimeiro = digest;
}

void Armazem::escreveLote(std::vector<Pendente>& lote) {
  // selo_ is updated record by record as rows are inserted; this copy restores it when the
  // transaction fails.
  const Selo antes = selo_;
  // One instant for the whole batch.
  const auto agora = instanteDoRegistro(std::chrono::system_clock::now());
  std::vector<Pendente*> escritos;
  std::vector<std::pair<std::string, std::string>> bytes;  // canonical bytes and digest, as written
  try {
    // IMMEDIATE takes the write lock at once, before any row is prepared.
    executa("BEGIN IMMEDIATE");
    try {
      // Weighings whose weights are not valid decimals get their own failure and are left out;
      // other types pass unchecked.
      for (auto& pendente : lote) {
        auto* p = &pendente;
        auto& r = p->registro;
        if (r.tipo == kTipoPesagem && (!decimalValido(r.liquido) || (!r.bruto.empty() && !decimalValido(r.bruto)) ||
                                       (!r.tara.empty() && !decimalValido(r.tara)))) {
          p->erro = std::make_exception_ptr(Falha(_("a weighing needs its net weight (and gross and tare, if "
                                                    "given) as decimal numbers")));
          continue;
        }
        escritos.push_back(p);
      }
      abreEspaco(static_cast<int64_t>(escritos.size()), agora);
      // Room left after pruning. With capacity 10, 9 rows kept and 3 records, cabem is 1, so the
      // last two records of the batch are refused as full and the earliest in queue order is kept.
      const int64_t cabem = opcoes_.capacidade - (selo_.ultimo == 0 ? 0 : selo_.ultimo - selo_.primeiro + 1);
      while (static_cast<int64_t>(escritos.size()) > std::max<int64_t>(cabem, 0)) {
        escritos.back()->erro = std::make_exception_ptr(Falha(platform::formata(
            _("the record store %s is full (%s records, none older than the retention): nothing was stored"),
            opcoes_.arquivo.string(), opcoes_.capacidade)));
        escritos.pop_back();
      }
      Instrucao insere(banco_, "INSERT INTO registro(id, corpo, digest) VALUES (?, ?, ?)");
      if (!insere.pronta()) falhaDoBanco(banco_, "write");
      for (auto* p : escritos) {
        auto& r = p->registro;
        // Ids continue from the seal, not from the table, and each link is the digest before it:
        // the seal's antesDoPrimeiro when the store is empty, else the last row's digest.
        r.id = selo_.ultimo + 1;
        r.instante = agora;
        r.anterior = hex(selo_.ultimo == 0 ? selo_.antesDoPrimeiro : selo_.ultimoDigest);
        std::string corpo = canonico(r);
        std::string digest = chave_->digere(corpo);
        insere.liga(1, r.id);
        insere.liga(2, corpo);
        insere.liga(3, digest);
        if (insere.passo() != SQLITE_DONE) falhaDoBanco(banco_, "write");
        insere.reinicia();
        selo_.ultimo = r.id;
        selo_.ultimoDigest = digest;
        bytes.emplace_back(std::move(corpo), std::move(digest));
      }
      // The seal is rewritten in the same transaction as the rows, so a view never sees rows
      // without their seal or a seal without its rows.
      const std::string selo = canonicoDoSelo(selo_);
      const std::string seloDigest = chave_->digere(selo);
      Instrucao sela(banco_, "INSERT OR REPLACE INTO selo(unico, corpo, digest) VALUES (1, ?, ?)");
      sela.liga(1, selo);
      sela.liga(2, seloDigest);
      if (!sela.pronta() || sela.passo() != SQLITE_DONE) falhaDoBanco(banco_, "write");
      executa("COMMIT");
    } catch (...) {
      sqlite3_exec(banco_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  } catch (...) {
    // The rollback undid the rows, so the in-memory seal goes back too, and each record still in
    // escritos gets this failure.
    selo_ = antes;
    for (auto* p : escritos) p->erro = std::current_exception();
    return;
  }
  // Durable now (synchronous=FULL): read back what was written before
  // anyone is told it was stored.
  Instrucao le(banco_, "SELECT corpo, digest FROM registro WHERE id = ?");
  // bytes[i] belongs to escritos[i]: one entry is pushed per insert, in the same order. If the
  // statement cannot be prepared, every record written is refused.
  for (std::size_t i = 0; i < escritos.size(); ++i) {
    auto* p = escritos[i];
    bool igual = false;
    if (le.pronta()) {
      le.liga(1, p->registro.id);
      igual = le.passo() == SQLITE_ROW && le.blob(0) == bytes[i].first && le.blob(1) == bytes[i].second &&
              chave_->confere(le.blob(0), le.blob(1));
      le.reinicia();
    }
    if (!igual)
      p->erro = std::make_exception_ptr(Falha(platform::formata(
          _("record %s could not be read back whole from %s: it is not to be used"), p->registro.id,
          opcoes_.arquivo.string())));
  }
}

std::unique_ptr<VistaDoArmazem> Armazem::abreVista() const {
  // If anything below throws, the unique_ptr's destructor closes this connection.
  auto v = std::make_unique<VistaDoArmazem>();
  const auto falha = [&] {
    const std::string porque = v->banco ? sqlite3_errmsg(v->banco) : "out of memory";
    throw Falha(platform::formata(_("the record store %s could not be read (%s)"), opcoes_.arquivo.string(), porque));
  };
  if (sqlite3_open_v2(opcoes_.arquivo.c_str(), &v->banco, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK)
    falha();
  sqlite3_busy_timeout(v->banco, 5000);
  // A deferred transaction: its snapshot starts with the seal's SELECT below, and every later
  // statement on this connection sees that same snapshot until the view is destroyed.
  if (sqlite3_exec(v->banco, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) falha();
  Instrucao s(v->banco, "SELECT corpo, digest FROM selo WHERE unico = 1");
  if (!s.pronta()) falha();
  if (s.passo() == SQLITE_ROW) {
    // The raw bytes are kept even when they do not check, so verifica can judge the seal itself.
    v->seloBytes.emplace(std::string(s.blob(0)), std::string(s.blob(1)));
    if (auto selo = leSelo(s.blob(0)); selo && chave_->confere(s.blob(0), s.blob(1))) v->selo = std::move(*selo);
  }
  return v;
}

std::optional<RegistroLido> Armazem::le(int64_t id) const {
  const auto v = abreVista();
  Instrucao s(v->banco, "SELECT id, corpo, digest FROM registro WHERE id IN (?, ?) ORDER BY id");
  if (!s.pronta()) falhaDoBanco(v->banco, "read");
  // The row and the one before it in one query, the earlier first. For id 5, row 4's digest, when
  // row 4 holds by itself, is what row 5's anterior must equal in hex.
  s.liga(1, id - 1);
  s.liga(2, id);
  std::optional<std::string> anterior;
  int r;
  while ((r = s.passo()) == SQLITE_ROW) {
    if (s.inteiro(0) == id - 1) {
      if (registroIntegro(*chave_, id - 1, s.blob(1), s.blob(2), std::nullopt)) anterior = std::string(s.blob(2));
      continue;
    }
    // The record before it is gone: only the seal can tell what it follows.
    if (!anterior && id == v->selo.primeiro && v->selo.ultimo > 0) anterior = v->selo.antesDoPrimeiro;
    auto l = lido(*chave_, id, s.blob(1), s.blob(2), std::nullopt);
    // With no known predecessor, from a row or from the seal, the link cannot be shown, so the
    // record does not hold.
    if (!anterior || l.registro.anterior != hex(*anterior)) l.integro = false;
    return l;
  }
  if (r != SQLITE_DONE) falhaDoBanco(v->banco, "read");
  return std::nullopt;
}

void Armazem::percorre(const std::function<bool(const RegistroLido&)>& cada) const {
  const auto v = abreVista();
  Instrucao s(v->banco, "SELECT id, corpo, digest FROM registro ORDER BY id");
  if (!s.pronta()) falhaDoBanco(v->banco, "read");
  std::optional<std::string> anterior;
  // The chain starts from the seal's antesDoPrimeiro only when the seal checked and is not empty;
  // otherwise the first row cannot be linked and is marked unsound.
  if (v->selo.ultimo > 0) anterior = v->selo.antesDoPrimeiro;
  int r;
  // Ids must run on without gaps from the seal's first id.
  int64_t esperado = v->selo.primeiro;
  while ((r = s.passo()) == SQLITE_ROW) {
    const int64_t id = s.inteiro(0);
    auto l = lido(*chave_, id, s.blob(1), s.blob(2), std::nullopt);
    if (id != esperado || !anterior || l.registro.anterior != hex(*anterior)) l.integro = false;
    // The next row is checked against this row's stored digest even when this row failed, so one
    // bad row does not mark every row after it.
    anterior = std::string(s.blob(2));
    esperado = id + 1;
    if (!cada(l)) return;
  }
  if (r != SQLITE_DONE) falhaDoBanco(v->banco, "read");
}

Relatorio Armazem::verifica() const {
  const auto v = abreVista();
  std::optional<std::pair<std::string_view, std::string_view>> selo;
  // These views point into v->seloBytes, which lives until the function returns.
  if (v->seloBytes) selo.emplace(v->seloBytes->first, v->seloBytes->second);
  Verificador verificador(*chave_, selo);
  // id is an INTEGER PRIMARY KEY, so rowid order is id order.
  Instrucao s(v->banco, "SELECT id, corpo, digest FROM registro ORDER BY rowid");
  if (!s.pronta()) falhaDoBanco(v->banco, "read");
  int r;
  while ((r = s.passo()) == SQLITE_ROW) verificador.acrescenta({s.inteiro(0), s.blob(1), s.blob(2)});
  if (r != SQLITE_DONE) falhaDoBanco(v->banco, "read");
  return verificador.conclui();
}

int64_t Armazem::quantos() const {
  const auto v = abreVista();
  // Counts the rows in one view's snapshot, whatever their integrity.
  Instrucao s(v->banco, "SELECT count(*) FROM registro");
  if (!s.pronta() || s.passo() != SQLITE_ROW) falhaDoBanco(v->banco, "read");
  return s.inteiro(0);
}

}  // namespace registros
