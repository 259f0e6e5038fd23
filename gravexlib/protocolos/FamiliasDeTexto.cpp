// The framings of text: w-request, command, line and the configured frame;
// and the reading of a printed line that enq's typed reading shares.
#include <algorithm>
#include <cctype>

#include "gravexlib/protocolos/Familias.h"

namespace protocolos {

std::string_view apara(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

Casamento casaLinha(std::string_view b, bool silencio, std::size_t maximo, bool exigeLf) {
  if (b[0] == kLF || (b[0] == kCR && !exigeLf)) return {Casamento::Ignorado, 1};
  for (std::size_t i = 0; i < b.size() && i <= maximo; ++i) {
    if (b[i] == kLF) return {Casamento::Quadro, i + 1};
    if (b[i] != kCR) continue;
    // Where an LF is optional the line ends at its CR, and an LF after it
    // is a line end alone; so the same bytes make the same frames however
    // the line cut them.
    if (!exigeLf) return {Casamento::Quadro, i + 1};
    if (i + 1 < b.size()) return {Casamento::Quadro, b[i + 1] == kLF ? i + 2 : i + 1};
    // A CR last: its LF may follow.
    if (!silencio) return {Casamento::Incompleto, 0};
    return {Casamento::Quadro, i + 1};
  }
  if (b.size() <= maximo) return {Casamento::Incompleto, 0};
  // A line far too long: its first bytes are junk at once, whatever follows.
  return {Casamento::Invalido, maximo + 1};
}

namespace {

// Text frames carry printable bytes only: a control byte inside is a byte
// the line changed (a CR turned NUL joins two frames into one).
bool temControle(std::string_view texto) {
  return std::any_of(texto.begin(), texto.end(), [](char c) { return controle(c); });
}

std::string_view semFimDeLinha(std::string_view q) {
  while (!q.empty() && (q.back() == kCR || q.back() == kLF)) q.remove_suffix(1);
  return q;
}

bool palavra(std::string_view texto, std::string_view p) {
  for (std::size_t i = texto.find(p); i != std::string_view::npos; i = texto.find(p, i + 1)) {
    const bool antes = i == 0 || !std::isalpha(static_cast<unsigned char>(texto[i - 1]));
    const std::size_t j = i + p.size();
    const bool depois = j == texto.size() || !std::isalpha(static_cast<unsigned char>(texto[j]));
    if (antes && depois) return true;
  }
  return false;
}

}  // namespace

bool interpretaLinha(std::string_view texto, const Configuracao& c, Leitura& l) {
  const bool sobrecarga = palavra(texto, "OL");
  const bool instavel = palavra(texto, "US");
  if (palavra(texto, "ST")) l.estavel = true;
  if (instavel) l.estavel = false;
  if (palavra(texto, "NT")) l.liquido = true;
  if (palavra(texto, "GS")) l.liquido = false;
  std::size_t fim = 0;
  const auto numero = primeiroDecimal(texto, &fim);
  if (numero) {
    Decimal d = *numero;
    if (d.casas == 0 && c.casas) d.casas = *c.casas;
    l.peso = d;
    // The unit: letters right after the number, spaces allowed between.
    while (fim < texto.size() && texto[fim] == ' ') ++fim;
    std::size_t letras = fim;
    while (letras < texto.size() && letras - fim < 3 && std::isalpha(static_cast<unsigned char>(texto[letras])))
      ++letras;
    if (letras > fim && (letras == texto.size() || !std::isalpha(static_cast<unsigned char>(texto[letras]))))
      l.unidade.assign(texto.substr(fim, letras - fim));
  }
  if (l.unidade.empty()) l.unidade = c.unidade;
  if (!numero && !sobrecarga) return false;
  l.estado = estadoDe(sobrecarga, false, instavel, numero && numero->numero < 0);
  return true;
}

namespace {

// ---- w-request: STX weight [unit] CR, or STX ? status CR. -----------------

Casamento casaPedidoW(std::string_view b, bool, const Contexto&) {
  if (b[0] != kSTX) return {Casamento::Invalido, 1};
  // The status byte after '?' may be any byte but CR.
  const bool situacao = b.size() > 1 && b[1] == '?';
  for (std::size_t i = 1; i < b.size(); ++i) {
    if (b[i] == kCR) return {Casamento::Quadro, i + 1};
    if (situacao && i == 2) continue;
    if (b[i] == kSTX || controle(b[i]) || i > 16) return {Casamento::Invalido, 1};
  }
  return {Casamento::Incompleto, 0};
}

Decodificado decodificaPedidoW(std::string_view q, const Contexto& x) {
  const std::string_view texto = q.substr(1, q.size() - 2);
  Decodificado d{Decodificado::Leitura, {}};
  Leitura& l = d.leitura;
  if (!texto.empty() && texto[0] == '?') {
    if (texto.size() != 2) return {Decodificado::Ilegivel, {}};
    // The status byte: bit 0 motion, 1 over capacity, 2 under zero, 4 at
    // the centre of zero; the others are constant or not ours to judge.
    const auto s = static_cast<uint8_t>(texto[1]);
    const bool movimento = s & 0x01, acima = s & 0x02, abaixo = s & 0x04;
    // No fault: the scale's acknowledgement of a command (zero).
    if (!movimento && !acima && !abaixo) {
      l.resposta = Resposta{'Z', true};
      return d;
    }
    l.estavel = !movimento;
    l.zero = (s & 0x10) != 0;
    l.estado = estadoDe(acima, false, movimento, abaixo);
    return d;
  }
  if (temControle(texto)) return {Decodificado::Ilegivel, {}};
  std::size_t fim = 0;
  const auto numero = primeiroDecimal(texto, &fim);
  // Only the number, its sign and a unit of letters.
  if (!numero || apara(texto.substr(0, texto.find_first_of("0123456789"))).find_first_not_of("+-") !=
                     std::string_view::npos)
    return {Decodificado::Ilegivel, {}};
  const std::string_view unidade = apara(texto.substr(fim));
  for (char c : unidade)
    if (!std::isalpha(static_cast<unsigned char>(c))) return {Decodificado::Ilegivel, {}};
  l.peso = numero;
  l.unidade = unidade.empty() ? x.configuracao->unidade : std::string(unidade);
  for (char& c : l.unidade) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  l.estavel = true;
  l.estado = estadoDe(false, false, false, numero->numero < 0);
  return d;
}

// ---- command: "S S     1.250 kg" CR LF, and the T and Z answers. ---------

Casamento casaComando(std::string_view b, bool silencio, const Contexto&) {
  return casaLinha(b, silencio, 64, true);
}

Decodificado decodificaComando(std::string_view q, const Contexto&) {
  const std::string_view texto = apara(semFimDeLinha(q));
  Decodificado ilegivel{Decodificado::Ilegivel, {}};
  // Its lines end in CR LF (or CR, the LF late): an LF without its CR is a
  // CR the line changed (into a letter, say, that would join the unit).
  const bool lfSemCr = q.back() == kLF && (q.size() < 2 || q[q.size() - 2] != kCR);
  if (lfSemCr || temControle(texto)) return ilegivel;
  Decodificado d{Decodificado::Leitura, {}};
  Leitura& l = d.leitura;
  if (texto.size() < 3 || texto[1] != ' ') return ilegivel;
  const char comando = texto[0], sinal = texto[2];
  if (texto.size() > 3 && texto[3] != ' ') return ilegivel;
  if (comando == 'T' || comando == 'Z') {
    l.resposta = Resposta{comando, comando == 'T' ? sinal == 'S' : sinal == 'A'};
    return d;
  }
  if (comando != 'S') return ilegivel;
  const std::string_view resto = apara(texto.substr(3));
  switch (sinal) {
    case '+': l.estado = Estado::Sobrecarga; return d;
    case '-': l.estado = Estado::Subcarga; return d;
    case 'I': l.estado = Estado::Instavel; l.estavel = false; return d;  // busy: no value now
    case 'S': case 'D': break;
    default: return ilegivel;
  }
  std::size_t fim = 0;
  const auto numero = primeiroDecimal(resto, &fim);
  if (!numero || apara(resto.substr(0, resto.find_first_of("0123456789"))).find_first_not_of("+-") !=
                     std::string_view::npos)
    return ilegivel;
  const std::string_view unidade = apara(resto.substr(fim));
  if (unidade.empty() || !std::all_of(unidade.begin(), unidade.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) != 0;
      }))
    return ilegivel;
  l.peso = numero;
  l.unidade.assign(unidade);
  l.estavel = sinal == 'S';
  l.estado = estadoDe(false, false, sinal == 'D', numero->numero < 0);
  return d;
}

// ---- line: a printed line; the first number in it is the weight. ---------

Casamento casaDaLinha(std::string_view b, bool silencio, const Contexto&) {
  return casaLinha(b, silencio, 128, false);
}

Decodificado decodificaLinha(std::string_view q, const Contexto& x) {
  Decodificado d{Decodificado::Leitura, {}};
  const std::string_view texto = semFimDeLinha(q);
  if (temControle(texto) || !interpretaLinha(texto, *x.configuracao, d.leitura)) return {Decodificado::Ilegivel, {}};
  return d;
}

// ---- frame: start=HEX ... end=HEX, the weight in field=FROM-TO. ----------

constexpr std::size_t kQuadroMaximo = 256;

Casamento casaQuadro(std::string_view b, bool, const Contexto& x) {
  const std::string& inicio = x.configuracao->inicio;
  const std::string& fim = x.configuracao->fim;
  const std::size_t comum = std::min(inicio.size(), b.size());
  if (b.compare(0, comum, inicio, 0, comum) != 0) return {Casamento::Invalido, 1};
  if (b.size() < inicio.size()) return {Casamento::Incompleto, 0};
  const std::size_t achado = b.find(fim, inicio.size());
  if (achado != std::string_view::npos && achado <= kQuadroMaximo) return {Casamento::Quadro, achado + fim.size()};
  return b.size() > kQuadroMaximo + fim.size() ? Casamento{Casamento::Invalido, 1} : Casamento{Casamento::Incompleto, 0};
}

Decodificado decodificaQuadro(std::string_view q, const Contexto& x) {
  const Configuracao& c = *x.configuracao;
  const std::string_view texto = q.substr(c.inicio.size(), q.size() - c.inicio.size() - c.fim.size());
  if (temControle(texto)) return {Decodificado::Ilegivel, {}};
  const auto [de, ate] = c.campo.value_or(std::pair{1, static_cast<int>(texto.size())});
  if (de < 1 || ate < de || static_cast<std::size_t>(ate) > texto.size()) return {Decodificado::Ilegivel, {}};
  const std::string_view campo = apara(texto.substr(static_cast<std::size_t>(de - 1), static_cast<std::size_t>(ate - de + 1)));
  std::size_t fim = 0;
  const auto numero = primeiroDecimal(campo, &fim);
  if (!numero || fim != campo.size() ||
      apara(campo.substr(0, campo.find_first_of("0123456789"))).find_first_not_of("+-") != std::string_view::npos)
    return {Decodificado::Ilegivel, {}};
  Decodificado d{Decodificado::Leitura, {}};
  Decimal peso = *numero;
  if (peso.casas == 0 && c.casas) peso.casas = *c.casas;
  d.leitura.peso = peso;
  d.leitura.unidade = c.unidade;
  d.leitura.estado = estadoDe(false, false, false, peso.numero < 0);
  return d;
}

}  // namespace

const Protocolo kPedidoW{"w-request", "W", "", "Z", true, false, casaPedidoW, decodificaPedidoW, {"unit"}};
const Protocolo kComando{"command", "S\r\n", "T\r\n", "Z\r\n", true, false, casaComando, decodificaComando, {}};
const Protocolo kLinha{"line", "", "", "", true, false, casaDaLinha, decodificaLinha, {"decimals", "unit"}};
const Protocolo kQuadro{"frame", "", "", "", false, false, casaQuadro, decodificaQuadro,
                        {"start", "end", "field", "decimals", "unit"}};

}  // namespace protocolos
