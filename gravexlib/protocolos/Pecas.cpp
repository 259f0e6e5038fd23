/*
 * Shared helpers for the protocol files. The cutting functions look at the bytes waiting from
 * their first byte, which must exist. They return a Casamento that says whether a whole frame,
 * part of one, junk or a harmless line end starts there, and how many bytes it covers. The other
 * helpers trim text, read a printed line into a Leitura, and write fixed-width digits and checksum
 * bytes for the emulator's frames.
 */
#include "gravexlib/protocolos/Pecas.h"

#include <algorithm>
#include <cctype>

namespace protocolos {

// With fins "\r" and minimo 1, the bytes STX '1' '2' CR give a Quadro of 4 bytes. STX CR gives
// Invalido of 2, which drops the empty frame together with its end. The end test comes before the
// control-byte test, so a control byte such as CR can serve as an end.
Casamento casaEntreStx(std::string_view b, std::string_view fins, std::size_t minimo, std::size_t maximo) {
  if (b[0] != kSTX) return {Casamento::Invalido, 1};
  for (std::size_t i = 1; i < b.size(); ++i) {
    const std::size_t texto = i - 1;
    if (fins.find(b[i]) != std::string_view::npos)
      return texto < minimo ? Casamento{Casamento::Invalido, i + 1} : Casamento{Casamento::Quadro, i + 1};
    // A start inside, a control byte or too much text: no frame starts at
    // this STX; the bytes after it are looked at anew.
    if (b[i] == kSTX || controle(b[i]) || texto >= maximo) return {Casamento::Invalido, 1};
  }
  // No end yet, and nothing seen so far rules the frame out.
  return {Casamento::Incompleto, 0};
}

Casamento casaLinha(std::string_view b, bool silencio, std::size_t maximo, bool exigeLf) {
  // Only CR and LF at the very start are Ignorado; a line end after text belongs to that line's
  // frame.
  if (b[0] == kLF || (b[0] == kCR && !exigeLf)) return {Casamento::Ignorado, 1};
  for (std::size_t i = 0; i < b.size() && i <= maximo; ++i) {
    if (b[i] == kLF) return {Casamento::Quadro, i + 1};
    if (b[i] != kCR) continue;
    // Where an LF is optional the line ends at its CR, and an LF after it
    // is a line end alone; so the same bytes make the same frames however
    // the line cut them.
    if (!exigeLf) return {Casamento::Quadro, i + 1};
    // CR LF is taken as one frame. A CR followed by any other byte ends the line at the CR, and
    // that byte starts the next one.
    if (i + 1 < b.size()) return {Casamento::Quadro, b[i + 1] == kLF ? i + 2 : i + 1};
    // A CR last: its LF may follow.
    if (!silencio) return {Casamento::Incompleto, 0};
    // The line went quiet after the CR, so no LF is coming.
    return {Casamento::Quadro, i + 1};
  }
  // The loop looks at no more than maximo + 1 bytes. With maximo 128, up to 128 bytes without an
  // end wait for more, and from 129 on those 129 bytes are dropped.
  if (b.size() <= maximo) return {Casamento::Incompleto, 0};
  // A line far too long: its first bytes are junk at once, whatever follows.
  return {Casamento::Invalido, maximo + 1};
}

std::string_view apara(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view semFimDeLinha(std::string_view q) {
  while (!q.empty() && (q.back() == kCR || q.back() == kLF)) q.remove_suffix(1);
  return q;
}

bool temControle(std::string_view texto) {
  return std::any_of(texto.begin(), texto.end(), [](char c) { return controle(c); });
}

namespace {

bool palavra(std::string_view texto, std::string_view p) {
  for (std::size_t i = texto.find(p); i != std::string_view::npos; i = texto.find(p, i + 1)) {
    // A match counts only when no letter touches it on either side. "ST," and "12ST" match "ST";
    // "STABLE" does not.
    const bool antes = i == 0 || !std::isalpha(static_cast<unsigned char>(texto[i - 1]));
    const std::size_t j = i + p.size();
    const bool depois = j == texto.size() || !std::isalpha(static_cast<unsigned char>(texto[j]));
    if (antes && depois) return true;
  }
  return false;
}

}  // namespace

bool interpretaLinha(std::string_view texto, const Configuracao& c, Leitura& l) {
  // The state words are looked for anywhere in the line. US wins over ST and GS wins over NT,
  // whatever their order. Fields of `l` the line says nothing of are left as they were.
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
    // decimals= applies only to a number written without a point: "1250" with decimals=3 reads as
    // 1.250.
    if (d.casas == 0 && c.casas) d.casas = *c.casas;
    l.peso = d;
    // The unit: letters right after the number, spaces allowed between.
    while (fim < texto.size() && texto[fim] == ' ') ++fim;
    std::size_t letras = fim;
    // A unit is one to three letters and must not run on into a fourth. "kgs" is taken, but
    // "pounds" gives no unit, so the configured unit is used.
    while (letras < texto.size() && letras - fim < 3 && std::isalpha(static_cast<unsigned char>(texto[letras])))
      ++letras;
    if (letras > fim && (letras == texto.size() || !std::isalpha(static_cast<unsigned char>(texto[letras]))))
      l.unidade.assign(texto.substr(fim, letras - fim));
  }
  // The configured unit also stands when the line has no number at all, as for a bare "OL".
  if (l.unidade.empty()) l.unidade = c.unidade;
  if (!numero && !sobrecarga) return false;
  // A printed line never says underload.
  l.estado = estadoDe(sobrecarga, false, instavel, numero && numero->numero < 0);
  return true;
}

std::optional<int64_t> digitos(std::string_view campo) {
  int64_t n = 0;
  bool algum = false;
  for (std::size_t i = 0; i < campo.size(); ++i) {
    const char c = campo[i];
    // Spaces count only before the first digit. "  1250" is 1250 and " 12 5" fails; all spaces
    // give 0, and an empty field gives nothing.
    if (c == ' ' && !algum) continue;
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
    algum = true;
  }
  if (!algum) return campo.empty() ? std::nullopt : std::optional<int64_t>(0);
  return n;
}

Estado estadoDe(bool sobrecarga, bool subcarga, bool instavel, bool negativo) {
  // Checked in this order, so overload wins over motion and motion wins over a negative weight.
  if (sobrecarga) return Estado::Sobrecarga;
  if (subcarga) return Estado::Subcarga;
  if (instavel) return Estado::Instavel;
  if (negativo) return Estado::Negativo;
  return Estado::Ok;
}

unsigned somaDosBytes(std::string_view q) {
  unsigned soma = 0;
  for (char c : q) soma += static_cast<uint8_t>(c);
  return soma;
}

int64_t emCasas(const Decimal& d, int casas) {
  int64_t n = d.numero;
  for (int c = d.casas; c < casas; ++c) n *= 10;
  // Extra places are cut toward zero: 1.2345 at 3 places is 1234.
  for (int c = d.casas; c > casas; --c) n /= 10;
  return n;
}

std::string digitosDe(int64_t n, std::size_t largura) {
  // The sign is dropped. With largura 5, -42 gives "00042" and 123456 gives "99999".
  std::string s = std::to_string(n < 0 ? -n : n);
  if (s.size() > largura) return std::string(largura, '9');
  return std::string(largura - s.size(), '0') + s;
}

std::string alinhado(const std::string& s, std::size_t largura) {
  // Text already as wide as largura or wider comes back whole, with nothing cut.
  return s.size() >= largura ? s : std::string(largura - s.size(), ' ') + s;
}

std::string comSoma8(std::string q) {
  const auto soma = static_cast<uint8_t>(somaDosBytes(q));
  // The appended byte is the negated low byte of the sum. A sum of 0x1F3 appends 0x0D, and 0xF3 +
  // 0x0D is 0x100, which is 0 in 8 bits.
  return q + static_cast<char>(static_cast<uint8_t>(-soma));
}

std::string comSoma7(std::string q) {
  // For a sum whose low seven bits are 0x30, the byte 0x50 brings the total to 0x80, which is 0 in
  // 7 bits. Low bits of 0 append 0.
  return q + static_cast<char>((0x80 - (somaDosBytes(q) & 0x7F)) & 0x7F);
}

std::string maiusculas(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

Decimal pesoComSinal(const PesoEnviado& p) {
  Decimal peso = p.peso;
  // Only a positive weight is flipped. Zero and a weight already negative stay as they are.
  if (p.estado == Estado::Negativo && peso.numero > 0) peso.numero = -peso.numero;
  return peso;
}

}  // namespace protocolos
