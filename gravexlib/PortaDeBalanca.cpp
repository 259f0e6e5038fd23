#include "gravexlib/PortaDeBalanca.h"

#include "gravexlib/EnderecoRede.h"

#include <algorithm>

#include "platform/Traducao.h"

namespace gravexlib {

namespace {

using std::chrono::steady_clock;

// How long the line stays quiet before a frame that may end there (its
// checksum optional, its LF not sent) is taken as ended: ten byte times at
// the line's rate, and never less than the scheduler's own jitter.
std::chrono::nanoseconds silencioDaLinha(int baud) {
  const auto dezBytes = std::chrono::nanoseconds(100'000'000'000LL / std::max(baud, 1));
  return std::max<std::chrono::nanoseconds>(dezBytes, std::chrono::milliseconds(5));
}

}  // namespace

PortaDeBalanca::PortaDeBalanca(Destino destino, std::unique_ptr<Canal> canal, Reabre reabre)
    : destino_(std::move(destino)), canal_(std::move(canal)), reabre_(std::move(reabre)) {}

protocolos::Analisador& PortaDeBalanca::analisador(int modelo) {
  // enq's text lengths follow the model code; a change starts afresh.
  if (!analisador_ || modelo != modelo_) {
    const protocolos::Protocolo& protocolo = *destino_.protocolo.protocolo;
    analisador_.emplace(protocolo, destino_.protocolo, modelo,
                        protocolos::confirmaPesoValido(protocolo, destino_.linha.paridade != 'N'));
    modelo_ = modelo;
  }
  return *analisador_;
}

bool PortaDeBalanca::garanteCanal() {
  if (canal_) return true;
  // The path went away earlier: it may be back.
  try {
    canal_ = reabre_ ? reabre_() : nullptr;
  } catch (const FalhaAbertura& falha) {
    ausencia_ = falha.what();
  }
  if (!canal_) {
    vazio_ = Vazio::Ausente;
    ultima_ = protocolos::leituraSo(protocolos::Estado::Desconectada);
    return false;
  }
  analisador_->recomeca();
  return true;
}

bool PortaDeBalanca::recolhe() {
  std::string bytes;
  const bool vivo = canal_->recolhe(bytes);
  if (!bytes.empty()) analisador_->recebe(bytes);
  return vivo;
}

void PortaDeBalanca::perde() {
  vazio_ = Vazio::Perdido;
  ultima_ = protocolos::leituraSo(protocolos::Estado::Desconectada);
  // Let go of a path that is gone at once, so that a USB adapter plugged
  // in again gets its old name back.
  canal_.reset();
  analisador_->recomeca();
}

std::optional<protocolos::Leitura> PortaDeBalanca::aguarda(Prazo prazo, char comando, std::string_view pedido) {
  const auto silencio = silencioDaLinha(destino_.linha.baud);
  std::size_t quadros = analisador_->contagem().quadros;
  for (;;) {
    for (auto& leitura : analisador_->tomaLeituras()) {
      // The answer sought: a weight, or the answer to the command sent (any
      // frame, for a protocol whose command answers with a status frame).
      const bool resposta = leitura.resposta.has_value();
      if (comando == 0 ? !resposta : !resposta || leitura.resposta->comando == comando) return leitura;
    }
    // A frame that waits for its twin (confirm=2): ask again.
    if (!pedido.empty() && analisador_->contagem().quadros > quadros) {
      quadros = analisador_->contagem().quadros;
      if (canal_->envia(pedido, prazo) == Espera::Perdido) {
        perde();
        return std::nullopt;
      }
    }
    const auto agora = steady_clock::now();
    if (agora >= prazo) return std::nullopt;
    // In a frame, a quiet line may be its end.
    const bool emQuadro = analisador_->quadroComecado();
    const Prazo ate = emQuadro ? std::min<Prazo>(prazo, agora + silencio) : prazo;
    switch (canal_->aguardaBytes(ate)) {
      case Espera::Perdido: perde(); return std::nullopt;
      case Espera::Prazo:
        if (emQuadro && ate < prazo) analisador_->silencio();
        continue;
      case Espera::Pronto: break;
    }
    if (!recolhe()) {
      perde();
      return std::nullopt;
    }
  }
}

std::string PortaDeBalanca::le(const Ajustes& ajustes) {
  const bool escuta = ajustes.modo == 1;
  timeoutMs_ = destino_.timeoutMs.value_or(escuta ? kTimeoutModo1Ms : kTimeoutModo0Ms);
  const Prazo prazo = steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
  vazio_ = Vazio::Nao;
  auto& leitor = analisador(ajustes.modelo);
  if (!garanteCanal()) return "";
  const protocolos::Contagem antes = leitor.contagem();
  if (!recolhe()) {
    perde();
    return "";
  }
  std::optional<protocolos::Leitura> leitura;
  const std::string pedido = protocolos::pedidoDe(destino_.protocolo);
  if (escuta) {
    // The newest weight that came since the last reading.
    for (auto& l : leitor.tomaLeituras())
      if (!l.resposta) leitura = std::move(l);
  } else {
    // An answer belongs to the request just sent: drop anything older.
    canal_->descarta();
    leitor.recomeca();
    if (!pedido.empty()) {
      switch (canal_->envia(pedido, prazo)) {
        case Espera::Perdido: perde(); return "";
        case Espera::Prazo: break;
        case Espera::Pronto: break;
      }
    }
  }
  if (!leitura && canal_) leitura = aguarda(prazo, 0, escuta ? std::string_view() : std::string_view(pedido));
  if (!canal_) return "";
  const protocolos::Contagem& depois = leitor.contagem();
  const bool mesmaContagem = escuta;  // mode 0 started the counts afresh
  contagem_ = {depois.bytes - (mesmaContagem ? antes.bytes : 0), depois.semQuadro - (mesmaContagem ? antes.semQuadro : 0),
               depois.somaErrada - (mesmaContagem ? antes.somaErrada : 0), depois.quadros - (mesmaContagem ? antes.quadros : 0)};
  if (leitura) {
    ultima_ = std::move(*leitura);
    return protocolos::textoDoPeso(ultima_);
  }
  // Why nothing: bytes coming faster than they are read, a frame whose
  // checksum was wrong, frames that never came twice alike, bytes that made
  // no frame, a frame cut short, silence. A frame "under way" after bytes
  // that made none is more of them (a line protocol takes any byte as the
  // start of a line).
  if (canal_->inundado()) vazio_ = Vazio::Inundado;
  else if (contagem_.somaErrada > 0) vazio_ = Vazio::SomaErrada;
  else if (contagem_.quadros > 0) vazio_ = Vazio::SemGemeo;
  else if (contagem_.semQuadro > 0) vazio_ = Vazio::SemQuadro;
  else if (leitor.quadroComecado()) vazio_ = Vazio::Inacabado;
  else vazio_ = Vazio::Prazo;
  ultima_ = protocolos::leituraSo(vazio_ == Vazio::Prazo ? protocolos::Estado::SemResposta : protocolos::Estado::Ilegivel);
  return "";
}

std::string PortaDeBalanca::porQueVazio(const std::string& nome) const {
  using platform::formata;
  switch (vazio_) {
    case Vazio::Prazo: return formata(_("no answer from %s within %s ms"), nome, timeoutMs_);
    case Vazio::SemQuadro:
      return formata(platform::plural("%s: %s byte, no frame: check baud rate and protocol, or run gravex detect",
                                      "%s: %s bytes, no frame: check baud rate and protocol, or run gravex detect",
                                      contagem_.semQuadro),
                     nome, contagem_.semQuadro);
    case Vazio::Inacabado:
      return formata(_("a frame from %s started and never ended within %s ms: check baud rate and protocol, or run "
                       "gravex detect"),
                     nome, timeoutMs_);
    case Vazio::SomaErrada:
      return formata(_("a frame from %s had a bad checksum and was dropped (noise on the line, or the wrong protocol)"),
                     nome);
    case Vazio::SemGemeo:
      return formata(_("no two frames in a row from %s agreed within %s ms (noise on the line, a weight that kept "
                       "changing, or a single answer)"),
                     nome, timeoutMs_);
    case Vazio::Inundado:
      return formata(_("%s sends bytes without a frame faster than they can be read (a flood: is this the scale's "
                       "port?)"),
                     nome);
    case Vazio::Perdido:
      if (pareceEnderecoDeRede(destino_.dispositivo))
        return formata(_("the connection of %s to %s dropped (disconnected; the next reading connects again)"), nome,
                       destino_.dispositivo);
      return formata(_("the device of %s is gone (unplugged?)"), nome);
    case Vazio::Ausente: return formata(_("the device of %s is gone: %s"), nome, ausencia_);
    case Vazio::Nao: break;
  }
  return "";
}

std::string PortaDeBalanca::executa(scale::ComandoDeBalanca qual, const std::string& nome) {
  const protocolos::Protocolo& protocolo = analisador(modelo_).protocolo();
  const bool tara = qual == scale::ComandoDeBalanca::Tara;
  const std::string_view comando = tara ? protocolo.tara : protocolo.zero;
  if (comando.empty())
    return platform::formata(tara ? _("protocol %s has no tare command") : _("protocol %s has no zero command"),
                             protocolo.nome);
  timeoutMs_ = destino_.timeoutMs.value_or(kTimeoutModo0Ms);
  const Prazo prazo = steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
  if (!garanteCanal()) return porQueVazio(nome);
  canal_->descarta();
  analisador_->recomeca();
  if (canal_->envia(comando, prazo) != Espera::Pronto) {
    if (!canal_) return porQueVazio(nome);
    perde();
    return porQueVazio(nome);
  }
  const auto resposta = aguarda(prazo, tara ? 'T' : 'Z', {});
  if (!canal_) return porQueVazio(nome);
  if (!resposta && canal_->inundado()) {
    vazio_ = Vazio::Inundado;
    return porQueVazio(nome);
  }
  if (!resposta)
    return platform::formata(tara ? _("no answer to the tare from %s within %s ms")
                                  : _("no answer to the zero from %s within %s ms"),
                             nome, timeoutMs_);
  if (resposta->resposta && !resposta->resposta->aceita)
    return platform::formata(tara ? _("the scale on %s refused the tare (moving, busy or out of range)")
                                  : _("the scale on %s refused the zero (moving, busy or out of range)"),
                             nome);
  return "";
}

}  // namespace gravexlib
