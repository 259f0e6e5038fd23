/*
 * Reads and writes the store's seal, and checks a store's rows one at a time against the key, the
 * chain of digests and the seal. Verificador keeps the greatest authentic id, that record's
 * digest, and the runs of ids not yet seen. acrescenta updates these for each row in store order,
 * and conclui, called once after the last row, turns what is left into findings. Rows whose bytes
 * or digest fail are held aside until conclui, since only the whole store shows whether each one
 * fills a gap or adds a row.
 */
#include "registros/Verificacao.h"

#include <charconv>

#include "platform/Traducao.h"

namespace registros {

namespace {

constexpr std::string_view kCabecalhoDoSelo = "gravex-seal 1\n";

// Takes one "nome=value" line off the front of bytes and gives a non-negative decimal, or none.
std::optional<int64_t> campoNumerico(std::string_view& bytes, std::string_view nome) {
  const auto fim = bytes.find('\n');
  if (fim == std::string_view::npos || !bytes.starts_with(nome) || bytes.size() <= nome.size() ||
      bytes[nome.size()] != '=')
    return std::nullopt;
  const std::string_view valor = bytes.substr(nome.size() + 1, fim - nome.size() - 1);
  bytes.remove_prefix(fim + 1);
  int64_t n = 0;
  const auto [p, erro] = std::from_chars(valor.data(), valor.data() + valor.size(), n);
  if (erro != std::errc() || p != valor.data() + valor.size() || n < 0) return std::nullopt;
  return n;
}

std::optional<std::string> campoHex(std::string_view& bytes, std::string_view nome) {
  const auto fim = bytes.find('\n');
  if (fim == std::string_view::npos || !bytes.starts_with(nome) || bytes.size() <= nome.size() ||
      bytes[nome.size()] != '=')
    return std::nullopt;
  const auto valor = deHex(bytes.substr(nome.size() + 1, fim - nome.size() - 1));
  bytes.remove_prefix(fim + 1);
  // A hex value must be exactly 32 bytes, the size of an HMAC-SHA256 digest.
  if (!valor || valor->size() != 32) return std::nullopt;
  return valor;
}

}  // namespace

std::string canonicoDoSelo(const Selo& s) {
  return std::string(kCabecalhoDoSelo) + "first=" + std::to_string(s.primeiro) + "\nlast=" + std::to_string(s.ultimo) +
         "\nbefore-first=" + hex(s.antesDoPrimeiro) + "\nlast-digest=" + hex(s.ultimoDigest) + "\n";
}

std::optional<Selo> leSelo(std::string_view bytes) {
  const std::string_view inteiro = bytes;
  if (!bytes.starts_with(kCabecalhoDoSelo)) return std::nullopt;
  bytes.remove_prefix(kCabecalhoDoSelo.size());
  Selo s;
  const auto primeiro = campoNumerico(bytes, "first");
  const auto ultimo = campoNumerico(bytes, "last");
  auto antes = campoHex(bytes, "before-first");
  auto digest = campoHex(bytes, "last-digest");
  // The first kept record is at least 1, and the fields must come in this order with nothing after
  // them.
  if (!primeiro || !ultimo || !antes || !digest || !bytes.empty() || *primeiro < 1) return std::nullopt;
  s.primeiro = *primeiro;
  s.ultimo = *ultimo;
  s.antesDoPrimeiro = std::move(*antes);
  s.ultimoDigest = std::move(*digest);
  // The round trip refuses leading zeros and any other spelling that canonicoDoSelo would not
  // write.
  if (canonicoDoSelo(s) != inteiro) return std::nullopt;
  return s;
}

Verificador::Verificador(const Chave& chave, std::optional<std::pair<std::string_view, std::string_view>> selo)
    : chave_(chave) {
  if (selo) {
    selo_ = leSelo(selo->first);
    // A seal that parses but whose digest fails counts as absent for the rest of the check.
    seloAutentico_ = selo_ && chave_.confere(selo->first, selo->second);
  }
  seloDado_ = selo.has_value();
  if (!seloAutentico_) {
    selo_.reset();
  } else {
    relatorio_.primeiro = selo_->primeiro;
    relatorio_.ultimo = selo_->ultimo;
    // Starting one below the first kept record makes that record's link be checked against
    // antesDoPrimeiro; for example, first 501 gives maior_ 500.
    maior_ = selo_->primeiro - 1;
    digestDoMaior_ = selo_->antesDoPrimeiro;
  }
}

void Verificador::naoVisto(int64_t de, int64_t ate) {
  // Empty runs (de > ate) are not kept.
  if (de <= ate) faltam_[de] = ate;
}

bool Verificador::tiraDosQueFaltam(int64_t id) {
  // The run that holds id, if there is one, is the last run starting at or before it. Example:
  // with run 3..7, id 5 leaves runs 3..4 and 6..7, and id 3 leaves 4..7.
  auto i = faltam_.upper_bound(id);
  if (i == faltam_.begin()) return false;
  --i;
  const auto [de, ate] = *i;
  if (id > ate) return false;
  faltam_.erase(i);
  naoVisto(de, id - 1);
  naoVisto(id + 1, ate);
  return true;
}

void Verificador::acrescenta(const Linha& linha) {
  // Every row counts as read, authentic or not.
  ++relatorio_.lidos;
  const auto r = leCanonico(linha.corpo);
  if (!r || !chave_.confere(linha.corpo, linha.digest)) {
    // A row that cannot be read at all is filed under its position instead of a claimed id.
    suspeitos_.emplace_back(r ? r->id : linha.posicao, linha.posicao);
    return;
  }
  ++relatorio_.autenticos;
  const int64_t id = r->id;
  // The link is checked only when the id comes right after the greatest one, and only when a seal
  // holds or an earlier record was seen; without a seal, record 1 has nothing before it.
  if (id > maior_) {
    // The chain: each record names the digest of the one before it.
    if (id == maior_ + 1 && r->anterior != hex(digestDoMaior_) && (selo_ || maior_ > 0))
      relatorio_.achados.push_back(
          {Dano::Alterado, id, 0, platform::formata(_("record %s does not follow record %s"), id, maior_)});
    // The ids skipped by a jump, for example 4..6 when 3 is followed by 7, are marked missing
    // until they turn up.
    naoVisto(maior_ + 1, id - 1);
    maior_ = id;
    digestDoMaior_ = std::string(linha.digest);
    // Records past the seal's last id were not there when the seal was written.
    if (selo_ && id > selo_->ultimo)
      relatorio_.achados.push_back(
          {Dano::Inserido, id, 0, platform::formata(_("record %s is not in the store's seal"), id)});
    return;
  }
  // An id at or below the greatest one seen is out of order when it fills a gap, and a duplicate
  // otherwise.
  if (tiraDosQueFaltam(id))
    relatorio_.achados.push_back({Dano::ForaDeOrdem, id, 0,
                                  platform::formata(_("record %s is out of order (found after record %s)"), id, maior_)});
  else
    relatorio_.achados.push_back(
        {Dano::Inserido, id, 0, platform::formata(_("record %s is there more than once"), id)});
}

Relatorio Verificador::conclui() {
  // An empty store has no seal yet; any other must have one that holds.
  if (!seloAutentico_ && (seloDado_ || relatorio_.lidos > 0))
    relatorio_.achados.insert(relatorio_.achados.begin(),
                              {Dano::Selo, 0, 0, _("the store's seal is missing or changed")});
  // With a seal, the ids up to its last one that never came are missing too.
  if (selo_) {
    naoVisto(maior_ + 1, selo_->ultimo);
    // The last digest is compared only when the store ends at the sealed last id and holds at
    // least one kept record.
    if (maior_ == selo_->ultimo && maior_ >= selo_->primeiro && digestDoMaior_ != selo_->ultimoDigest)
      relatorio_.achados.push_back(
          {Dano::Alterado, maior_, 0, platform::formata(_("record %s is not the one the seal names"), maior_)});
  }
  // Suspect rows are settled before the deleted runs are listed, because a row standing where a
  // record is missing takes that id out of the gap.
  for (const auto& [id, posicao] : suspeitos_) {
    // Without a seal that holds, nothing tells an added row from a changed
    // one: each is named changed.
    const bool cabe = selo_ && id >= selo_->primeiro && id <= selo_->ultimo;
    // A failing row that falls in a gap is that record, changed; outside any gap it is an added
    // row, described by whether its claimed id matches its place.
    if ((cabe && tiraDosQueFaltam(id)) || !selo_)
      relatorio_.achados.push_back({Dano::Alterado, id, 0, platform::formata(_("record %s is changed"), id)});
    else if (id == posicao)
      relatorio_.achados.push_back(
          {Dano::Inserido, id, 0, platform::formata(_("record %s was inserted (its digest does not hold)"), id)});
    else
      relatorio_.achados.push_back(
          {Dano::Inserido, id, 0,
           platform::formata(_("the row at place %s, claiming record %s, was inserted or changed"), posicao, id)});
  }
  for (const auto& [de, ate] : faltam_)
    relatorio_.achados.push_back(
        {Dano::Apagado, de, ate,
         de == ate ? platform::formata(_("record %s was deleted"), de)
                   : platform::formata(_("records %s to %s were deleted"), de, ate)});
  // A store that has rows, none of which verifies, and no seal that holds is reported as having
  // the wrong key.
  relatorio_.chaveErrada = !seloAutentico_ && relatorio_.autenticos == 0 && relatorio_.lidos > 0;
  // The report is moved out, so conclui is to be called once per verifier.
  return std::move(relatorio_);
}

bool registroIntegro(const Chave& chave, int64_t id, std::string_view corpo, std::string_view digest,
                     std::optional<std::string_view> anterior) {
  const auto r = leCanonico(corpo);
  // The row's own id must be the one asked for; the link is checked only when a previous digest is
  // given.
  if (!r || r->id != id || !chave.confere(corpo, digest)) return false;
  return !anterior || r->anterior == hex(*anterior);
}

}  // namespace registros
