// The verifier: the store's rows, read in their order, checked against the
// key and the seal, and every changed, deleted, inserted or reordered record
// named by its ID. Pure: it reads rows handed to it, so that the store, the
// tests and the fuzz target give it the same things.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registros/Chave.h"
#include "registros/Registro.h"

namespace registros {

// The store's seal, written in the same transaction as each record: the
// first record kept, the last one stored, the digest the first one follows
// and the last one's digest; with a digest of its own.
//
// Its canonical bytes: "gravex-seal 1\nfirst=N\nlast=N\nbefore-first=HEX\n"
// "last-digest=HEX\n" (decimal ids, lower-case hex).
struct Selo {
  int64_t primeiro = 1;
  int64_t ultimo = 0;  // 0: no record yet
  std::string antesDoPrimeiro = std::string(32, '\0');
  std::string ultimoDigest = std::string(32, '\0');
};

std::string canonicoDoSelo(const Selo& s);
std::optional<Selo> leSelo(std::string_view bytes);

// One row as the store keeps it: its place, its canonical bytes, its digest.
struct Linha {
  int64_t posicao = 0;
  std::string_view corpo;
  std::string_view digest;
};

enum class Dano { Alterado, Apagado, Inserido, ForaDeOrdem, Selo };

struct Achado {
  Dano dano;
  int64_t id = 0;      // 0: the seal
  int64_t ate = 0;     // a run of deleted records: id to ate
  std::string texto;   // one translated sentence naming it
};

struct Relatorio {
  int64_t lidos = 0;       // rows read
  int64_t autenticos = 0;  // rows whose digest holds
  int64_t primeiro = 0, ultimo = 0;  // as the seal says
  bool chaveErrada = false;  // no record and no seal verifies with this key
  std::vector<Achado> achados;
  bool integro() const { return achados.empty() && !chaveErrada; }
};

// Rows are handed in the store's order, one at a time, so that a store of
// millions is checked without holding it.
class Verificador {
 public:
  // `selo`: the seal's bytes and digest, none when the store has none.
  Verificador(const Chave& chave, std::optional<std::pair<std::string_view, std::string_view>> selo);
  void acrescenta(const Linha& linha);
  Relatorio conclui();

 private:
  const Chave& chave_;
  std::optional<Selo> selo_;
  bool seloAutentico_ = false;
  bool seloDado_ = false;
  Relatorio relatorio_;
  int64_t maior_ = 0;                 // the greatest authentic id so far
  std::string digestDoMaior_;
  std::map<int64_t, int64_t> faltam_;  // runs of ids not (yet) seen: first -> last
  std::map<int64_t, int> vistos_;      // authentic ids seen out of order or twice
  std::vector<std::pair<int64_t, int64_t>> suspeitos_;  // (id claimed, position) of rows that fail
  void naoVisto(int64_t de, int64_t ate);
  bool tiraDosQueFaltam(int64_t id);
};

// Whether the record at `id`, with its digest, is whole and follows
// `anterior` (the previous record's digest): for one record shown alone.
bool registroIntegro(const Chave& chave, int64_t id, std::string_view corpo, std::string_view digest,
                     std::optional<std::string_view> anterior);

}  // namespace registros
