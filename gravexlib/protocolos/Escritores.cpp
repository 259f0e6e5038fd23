/*
 * Builds the bytes a scale would send for a weight, and its answers to tare and zero, under the
 * protocol that the configuration names. quadroDe picks the format by c.nome, after folding a
 * Negativo state into the sign of the weight, and composes it from the helpers that scale
 * decimals, pad digits and add checksums. A name with no branch gives an empty string.
 */
#include "gravexlib/protocolos/Escritores.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "gravexlib/protocolos/Familias.h"

namespace protocolos {

namespace {

// The weight with `casas` decimals: 1.25 kg at 3 places is 1250.
int64_t emCasas(const Decimal& d, int casas) {
  int64_t n = d.numero;
  for (int c = d.casas; c < casas; ++c) n *= 10;
  // Dropping places truncates toward zero: 1.2345 (12345, 4) at 3 places is 1234.
  for (int c = d.casas; c > casas; --c) n /= 10;
  return n;
}

// |n| as `largura` digits, zeros in front; nines when it does not fit.
std::string digitosDe(int64_t n, std::size_t largura) {
  std::string s = std::to_string(n < 0 ? -n : n);
  // digitosDe(1250, 6) is "001250"; 1234567 at width 6 does not fit and becomes "999999".
  if (s.size() > largura) return std::string(largura, '9');
  return std::string(largura - s.size(), '0') + s;
}

std::string alinhado(const std::string& s, std::size_t largura) {
  return s.size() >= largura ? s : std::string(largura - s.size(), ' ') + s;
}

std::string soma8(std::string q) {
  uint8_t soma = 0;
  for (char c : q) soma = static_cast<uint8_t>(soma + static_cast<uint8_t>(c));
  // The appended byte makes the 8-bit sum of the whole frame zero: bytes summing to 0x1F3 leave
  // 0xF3, so 0x0D is added and 0x200 wraps to 0.
  return q + static_cast<char>(static_cast<uint8_t>(-soma));
}

std::string soma7(std::string q) {
  unsigned soma = 0;
  for (char c : q) soma += static_cast<uint8_t>(c);
  // Same idea over 7 bits: a low sum of 0x35 appends 0x4B, and 0x35 + 0x4B = 0x80 is 0 in 7 bits;
  // a sum already 0 appends 0.
  return q + static_cast<char>((0x80 - (soma & 0x7F)) & 0x7F);
}

std::string maiusculas(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string quadroDe(const Configuracao& c, const PesoEnviado& p) {
  const Estado e = p.estado;
  const bool instavel = e == Estado::Instavel;
  const bool acima = e == Estado::Sobrecarga, abaixo = e == Estado::Subcarga;
  Decimal peso = p.peso;
  if (e == Estado::Negativo && peso.numero > 0) peso.numero = -peso.numero;
  const bool negativo = peso.numero < 0;
  const std::string stx(1, kSTX), cr(1, kCR);
  if (c.nome == "enq") return stx + p.texto + kETX;
  if (c.nome == "enq5") {
    // Unstable is checked before negative, negative before out of range, so a moving negative
    // weight is sent as IIIII.
    const std::string corpo = instavel ? "IIIII" : negativo ? "NNNNN" : (acima || abaixo) ? "SSSSS"
                                                                     : digitosDe(emCasas(peso, 3), 5);
    return stx + corpo + kETX;
  }
  if (c.nome == "enq-priced") {
    const char s1 = static_cast<char>('0' | (instavel ? 0x01 : 0) | (acima || abaixo ? 0x08 : 0));
    return soma8(stx + s1 + digitosDe(emCasas(peso, 3), 6) + "0" + "000000" + "000000" + cr);
  }
  if (c.nome == "continuous") {
    const int casas = std::clamp(peso.casas, 0, 5);
    // Decimals clamped to 0..5 so casas + 2 fits the three low bits: 3 decimals give 0x25.
    const char a = static_cast<char>(0x20 | (casas + 2));
    const char b = static_cast<char>(0x20 | (p.unidade == "lb" ? 0 : 0x10) | (negativo ? 0x02 : 0) |
                                     (acima || abaixo ? 0x04 : 0) | (instavel ? 0x08 : 0));
    const char sc = static_cast<char>(0x20 | (p.unidade == "g" ? 0x01 : 0));
    return soma7(stx + a + b + sc + digitosDe(emCasas(peso, casas), 6) + "000000" + cr);
  }
  if (c.nome == "w-request") {
    if (instavel || acima || abaixo || negativo)
      return stx + "?" + static_cast<char>(0x60 | (instavel ? 1 : 0) | (acima ? 2 : 0) | (abaixo || negativo ? 4 : 0)) + cr;
    return stx + textoDoDecimal(peso) + maiusculas(p.unidade) + cr;
  }
  if (c.nome == "command") {
    if (acima) return "S +\r\n";
    if (abaixo) return "S -\r\n";
    return std::string("S ") + (instavel ? "D" : "S") + " " + alinhado(textoDoDecimal(peso), 10) + " " + p.unidade + "\r\n";
  }
  if (c.nome == "line") {
    const std::string estado = acima || abaixo ? "OL" : instavel ? "US" : "ST";
    Decimal modulo = peso;
    modulo.numero = std::llabs(modulo.numero);
    std::string numero = textoDoDecimal(modulo);
    // Padded with zeros to eight characters, point included: "1.250" becomes "0001.250".
    if (numero.size() < 8) numero.insert(0, 8 - numero.size(), '0');
    return estado + ",GS," + (negativo ? "-" : "+") + numero + p.unidade + "\r\n";
  }
  if (c.nome == "frame") {
    // The field where the mapping says, spaces around it.
    const int de = c.campo ? c.campo->first : 1;
    const int ate = c.campo ? c.campo->second : 8;
    const auto largura = static_cast<std::size_t>(ate - de + 1);
    std::string numero = c.casas ? std::to_string(emCasas(peso, *c.casas)) : textoDoDecimal(peso);
    std::string texto(static_cast<std::size_t>(de - 1), ' ');
    // The number is right-aligned in the columns de..ate (1-based, default 1..8) after de - 1
    // spaces; the max keeps a number wider than the field whole. For columns 3..8, "1.25" becomes
    // four spaces then "1.25".
    texto += alinhado(numero, largura).substr(0, std::max(largura, numero.size()));
    return c.inicio + texto + c.fim;
  }
  return "";
}

std::string respostaDe(const Configuracao& c, char comando) {
  // Only command and w-request answer a command; any other pair gives "".
  if (c.nome == "command") return comando == 'T' ? "T S      0.000 kg\r\n" : "Z A\r\n";
  if (c.nome == "w-request" && comando == 'Z') return std::string(1, kSTX) + "?" + '\x70' + kCR;
  return "";
}

}  // namespace protocolos
