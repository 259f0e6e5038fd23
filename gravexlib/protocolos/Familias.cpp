// The framings that open with STX: enq, enq5, enq-priced and continuous.
#include "gravexlib/protocolos/Familias.h"

#include <array>

namespace protocolos {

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
  return {Casamento::Incompleto, 0};
}

std::optional<int64_t> digitos(std::string_view campo) {
  int64_t n = 0;
  bool algum = false;
  for (std::size_t i = 0; i < campo.size(); ++i) {
    const char c = campo[i];
    if (c == ' ' && !algum) continue;
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
    algum = true;
  }
  if (!algum) return campo.empty() ? std::nullopt : std::optional<int64_t>(0);
  return n;
}

Estado estadoDe(bool sobrecarga, bool subcarga, bool instavel, bool negativo) {
  if (sobrecarga) return Estado::Sobrecarga;
  if (subcarga) return Estado::Subcarga;
  if (instavel) return Estado::Instavel;
  if (negativo) return Estado::Negativo;
  return Estado::Ok;
}

namespace {

// ---- enq: the text between STX and ETX is the weight, as sent. ----------

// The longest text of each model code; codes outside the table use model 0's.
constexpr std::array<std::size_t, 7> kTextoMaximo{32, 32, 32, 96, 96, 96, 96};

Casamento casaEnq(std::string_view b, bool, const Contexto& x) {
  const std::size_t maximo =
      x.modelo >= 0 && x.modelo < static_cast<int>(kTextoMaximo.size()) ? kTextoMaximo[static_cast<std::size_t>(x.modelo)]
                                                                        : kTextoMaximo[0];
  return casaEntreStx(b, std::string_view(&kETX, 1), 1, maximo);
}

Decodificado decodificaEnq(std::string_view q, const Contexto& x) {
  Decodificado d{Decodificado::Leitura, {}};
  const std::string_view texto = q.substr(1, q.size() - 2);
  d.leitura.textoComoVeio.emplace(texto);
  // The typed reading reads the text as a printed line would be; the text
  // itself stays the weight, whatever it holds.
  if (!interpretaLinha(texto, *x.configuracao, d.leitura)) d.leitura.estado = Estado::Ok;
  return d;
}

// ---- enq5: STX PPPPP ETX (or CR); IIIII, NNNNN, SSSSS for the states. ----

Casamento casaEnq5(std::string_view b, bool, const Contexto&) {
  static constexpr char kFins[] = {kETX, kCR};
  return casaEntreStx(b, std::string_view(kFins, 2), 5, 6);
}

Decodificado decodificaEnq5(std::string_view q, const Contexto&) {
  const std::string_view texto = q.substr(1, q.size() - 2);
  Decodificado ilegivel{Decodificado::Ilegivel, {}};
  Decodificado d{Decodificado::Leitura, {}};
  Leitura& l = d.leitura;
  l.unidade = "kg";
  std::string_view numero = texto;
  const char primeira = texto[0];
  if (primeira == 'I' || primeira == 'N' || primeira == 'S') {
    l.estado = primeira == 'I' ? Estado::Instavel : primeira == 'N' ? Estado::Negativo : Estado::Sobrecarga;
    l.estavel = primeira != 'I';
    std::size_t letras = 0;
    while (letras < texto.size() && texto[letras] == primeira) ++letras;
    if (letras == texto.size()) return texto.size() == 5 ? d : ilegivel;
    numero = texto.substr(letras);
  } else {
    l.estavel = true;
  }
  // Digits with at most one point; without one, three decimals.
  const auto ponto = numero.find('.');
  std::string semPonto(numero);
  if (ponto != std::string_view::npos) semPonto.erase(ponto, 1);
  if (semPonto.empty() || semPonto.find('.') != std::string::npos || numero.back() == '.') return ilegivel;
  for (char c : semPonto)
    if (c < '0' || c > '9') return ilegivel;
  const auto n = digitos(semPonto);
  const int casas = ponto == std::string_view::npos ? 3 : static_cast<int>(numero.size() - ponto - 1);
  l.peso = Decimal{l.estado == Estado::Negativo ? -*n : *n, casas};
  return d;
}

// ---- enq-priced: STX S1 PPPPPP S2 TTTTTT UUUUUU CR CS. --------------------

constexpr std::size_t kTamanhoComPreco = 23;

Casamento casaComPreco(std::string_view b, bool, const Contexto&) {
  if (b[0] != kSTX) return {Casamento::Invalido, 1};
  // Status bytes may hold any bits: the frame is found by its length and CR.
  // The weight and prices are digits or spaces: anything else there is no
  // frame, seen as soon as it comes (and the same whatever came after).
  for (std::size_t i = 2; i < b.size() && i < 21; ++i)
    if (i != 8 && b[i] != ' ' && (b[i] < '0' || b[i] > '9')) return {Casamento::Invalido, 1};
  if (b.size() < kTamanhoComPreco) return {Casamento::Incompleto, 0};
  if (b[21] != kCR) return {Casamento::Invalido, 1};
  return {Casamento::Quadro, kTamanhoComPreco};
}

Decodificado decodificaComPreco(std::string_view q, const Contexto&) {
  uint8_t soma = 0;
  for (char c : q) soma = static_cast<uint8_t>(soma + static_cast<uint8_t>(c));
  if (soma != 0) return {Decodificado::SomaErrada, {}};
  const auto s1 = static_cast<uint8_t>(q[1]);
  const auto s2 = static_cast<uint8_t>(q[8]);
  const auto peso = digitos(q.substr(2, 6));
  if (!peso || !digitos(q.substr(9, 6)) || !digitos(q.substr(15, 6))) return {Decodificado::Ilegivel, {}};
  Decodificado d{Decodificado::Leitura, {}};
  Leitura& l = d.leitura;
  const bool movimento = s1 & 0x01, foraDaFaixa = s1 & 0x08;
  l.peso = Decimal{*peso, (s2 & 0x08) ? 2 : 3};
  l.unidade = "kg";
  l.estavel = !movimento;
  l.liquido = (s2 & 0x40) != 0;
  l.estado = estadoDe(foraDaFaixa, false, movimento, false);
  return d;
}

// ---- continuous: STX SWA SWB SWC WWWWWW TTTTTT CR [CS]. -------------------

constexpr std::size_t kTamanhoContinuo = 17;  // without the checksum

bool somaContinua(std::string_view q) {
  unsigned soma = 0;
  for (char c : q) soma += static_cast<uint8_t>(c);
  return (soma & 0x7F) == 0;
}

Casamento casaContinuo(std::string_view b, bool silencio, const Contexto&) {
  if (b[0] != kSTX) return {Casamento::Invalido, 1};
  for (std::size_t i = 4; i < b.size() && i < 16; ++i)
    if (b[i] != ' ' && (b[i] < '0' || b[i] > '9')) return {Casamento::Invalido, 1};
  if (b.size() < kTamanhoContinuo) return {Casamento::Incompleto, 0};
  if (b[16] != kCR) return {Casamento::Invalido, 1};
  if (b.size() == kTamanhoContinuo)
    return silencio ? Casamento{Casamento::Quadro, kTamanhoContinuo} : Casamento{Casamento::Incompleto, 0};
  // The byte after CR: a checksum when it makes the sum right; the next
  // frame's STX when it does not; else a checksum that is wrong.
  if (somaContinua(b.substr(0, kTamanhoContinuo + 1)) || b[17] != kSTX)
    return {Casamento::Quadro, kTamanhoContinuo + 1};
  return {Casamento::Quadro, kTamanhoContinuo};
}

Decodificado decodificaContinuo(std::string_view q, const Contexto& x) {
  if (q.size() > kTamanhoContinuo && !somaContinua(q)) return {Decodificado::SomaErrada, {}};
  const auto a = static_cast<uint8_t>(q[1]), b = static_cast<uint8_t>(q[2]), c = static_cast<uint8_t>(q[3]);
  const auto peso = digitos(q.substr(4, 6));
  const auto tara = digitos(q.substr(10, 6));
  if (!peso || !tara) return {Decodificado::Ilegivel, {}};
  // Status A bits 0-2: 0 and 1 a dummy zero or two after the digits, 2 no
  // point, 3 to 7 that many minus two decimals.
  const int codigo = a & 0x07;
  int64_t fator = codigo == 0 ? 100 : codigo == 1 ? 10 : 1;
  const int casas = codigo >= 2 ? codigo - 2 : 0;
  Decodificado d{Decodificado::Leitura, {}};
  Leitura& l = d.leitura;
  const bool liquido = b & 0x01, negativo = b & 0x02, foraDaFaixa = b & 0x04, movimento = b & 0x08;
  l.peso = Decimal{(negativo ? -*peso : *peso) * fator, casas};
  l.tara = Decimal{*tara * fator, casas};
  l.liquido = liquido;
  l.estavel = !movimento;
  l.unidade = !x.configuracao->unidade.empty() ? x.configuracao->unidade
              : (c & 0x01)                      ? "g"
              : (b & 0x10)                      ? "kg"
                                                : "lb";
  l.estado = estadoDe(foraDaFaixa, false, movimento, negativo && *peso != 0);
  return d;
}

}  // namespace

const Protocolo kEnq{"enq", "\x05", "", "", false, false, casaEnq, decodificaEnq, {}};
const Protocolo kEnq5{"enq5", "\x05", "", "", true, false, casaEnq5, decodificaEnq5, {}};
const Protocolo kEnqComPreco{"enq-priced", "\x05", "", "", true, true, casaComPreco, decodificaComPreco, {}};
const Protocolo kContinuo{"continuous", "", "", "", true, true, casaContinuo, decodificaContinuo, {"unit"}};

}  // namespace protocolos
