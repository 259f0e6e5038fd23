// The store of weighings and of the audit trail: one SQLite file (WAL,
// synchronous=FULL), append-only, each record chained to the one before by
// its digest (registros/Verificacao.h), the key in a file apart.
//
// A record is answered as stored only once its transaction is durable and
// it was read back whole. Records younger than the retention are never
// removed: a full store refuses new records instead. One writer at a time:
// a second process (or a second Armazem) on the same file is refused.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "registros/Chave.h"
#include "registros/Falha.h"
#include "registros/Registro.h"
#include "registros/Verificacao.h"

namespace registros {

struct OpcoesDoArmazem {
  OpcoesDoArmazem() = default;
  OpcoesDoArmazem(std::filesystem::path arquivo, std::filesystem::path chave = {})
      : arquivo(std::move(arquivo)), chave(std::move(chave)) {}
  std::filesystem::path arquivo;  // the database
  std::filesystem::path chave;    // empty: "registros.key" beside the database
  int64_t capacidade = 10'000'000;  // records kept at most
  std::chrono::seconds retencao = std::chrono::hours(24 * 90);
};

// The key file of `opcoes`, its default filled in.
std::filesystem::path arquivoDaChave(const OpcoesDoArmazem& opcoes);

// A record read back: whether it holds (its digest, its id, its link to
// the one before); a record that does not is never to be used as valid.
struct RegistroLido {
  Registro registro;  // as far as it could be read
  bool integro = false;
};

struct VistaDoArmazem;

class Armazem {
 public:
  // The writer: the lock taken, the file and the key made on first use.
  // Throws Falha (in use by another process, cannot be written...).
  explicit Armazem(OpcoesDoArmazem opcoes);
  // A reader (verify, show, list): no lock, nothing written; the key must
  // exist. Throws Falha when there is no store.
  static std::unique_ptr<Armazem> paraLer(OpcoesDoArmazem opcoes);
  ~Armazem();
  Armazem(const Armazem&) = delete;
  Armazem& operator=(const Armazem&) = delete;

  // Stores `r` (its id, time and link filled in), read back and checked:
  // the record as stored. Throws Falha when it is not stored (full, disk
  // full, read-only, read back different). Any thread; records that arrive
  // while a transaction is written share the next one.
  Registro grava(Registro r);
  // The same without waiting: `quandoGuardado` gets the record as stored,
  // or why it is not (then the record is not to be answered as stored), on
  // the store's own writer thread, where it must only hand it on.
  using QuandoGuardado = std::function<void(Registro, std::exception_ptr)>;
  void gravaDepois(Registro r, QuandoGuardado quandoGuardado);

  // The record `id`, checked; none when there is no such row.
  std::optional<RegistroLido> le(int64_t id) const;
  // Every row in the store's order, each checked alone (its digest, its
  // link to the row before); stops when `cada` says false.
  void percorre(const std::function<bool(const RegistroLido&)>& cada) const;
  // The whole chain.
  Relatorio verifica() const;

  int64_t quantos() const;
  const std::filesystem::path& arquivo() const { return opcoes_.arquivo; }

 private:
  struct Pendente;
  Armazem(OpcoesDoArmazem opcoes, bool escrita);
  void escreveLote(std::vector<Pendente>& lote);
  void abreEspaco(int64_t precisa, const std::string& agora);
  void executa(const char* sql) const;
  [[noreturn]] void falhaDoBanco(sqlite3* banco, const char* oque) const;
  std::unique_ptr<VistaDoArmazem> abreVista() const;

  OpcoesDoArmazem opcoes_;
  std::optional<Chave> chave_;
  sqlite3* banco_ = nullptr;
  int trava_ = -1;
  Selo selo_;
  // Group commit: one writer thread takes whatever waits as one transaction.
  std::mutex mutex_;
  std::condition_variable vez_;
  std::vector<Pendente> fila_;
  bool parando_ = false;
  std::thread escritor_;
  void escreve();
};

// The current time as a record holds it: "2026-12-18T04:15:00.123Z".
std::string instanteDoRegistro(std::chrono::system_clock::time_point t);

}  // namespace registros
