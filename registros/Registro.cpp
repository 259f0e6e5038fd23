/*
 * Writes a record as its canonical text and reads that text back, accepting only text that writing
 * would produce again byte for byte. The field names and their order live in kCampos, which
 * canonico and leCanonico both walk. escapa and desescapa undo each other for the escapes the
 * format allows. Alongside them are helpers for weights as decimal text and for bytes as
 * lower-case hex.
 */
#include "registros/Registro.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace registros {

namespace {

constexpr std::string_view kCabecalho = "gravex-record 1\n";
// This is the canonical order; index 0 (id) and index 10 (decimals) are numbers and are written
// apart from the text fields.
constexpr std::array<std::string_view, 17> kCampos = {
    "id",     "kind",    "time",   "previous", "port", "scale",     "gross", "tare",  "net",
    "unit",   "decimals", "stable", "frames",   "user", "reference", "event", "detail"};

// Bytes at 0x80 and above pass unchanged, so UTF-8 stays as given; a tab (0x09), for example,
// becomes \x09.
void escapa(std::string& saida, std::string_view valor) {
  static constexpr char kDigitos[] = "0123456789abcdef";
  for (const unsigned char c : valor) {
    if (c == '\\') saida += "\\\\";
    else if (c == '\n') saida += "\\n";
    else if (c == '\r') saida += "\\r";
    else if (c < 0x20 || c == 0x7f) {
      saida += "\\x";
      saida += kDigitos[c >> 4];
      saida += kDigitos[c & 15];
    } else {
      saida += static_cast<char>(c);
    }
  }
}

// Only lower-case hex digits count, so \x0A and upper-case key text are refused.
int valorHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> desescapa(std::string_view valor) {
  std::string saida;
  saida.reserve(valor.size());
  for (std::size_t i = 0; i < valor.size(); ++i) {
    if (valor[i] != '\\') {
      saida += valor[i];
      continue;
    }
    // A lone backslash at the end is not a valid value.
    if (++i >= valor.size()) return std::nullopt;
    if (valor[i] == '\\') saida += '\\';
    else if (valor[i] == 'n') saida += '\n';
    else if (valor[i] == 'r') saida += '\r';
    else if (valor[i] == 'x' && i + 2 < valor.size() && valorHex(valor[i + 1]) >= 0 && valorHex(valor[i + 2]) >= 0) {
      saida += static_cast<char>(valorHex(valor[i + 1]) * 16 + valorHex(valor[i + 2]));
      i += 2;
    } else {
      // Any other escape, including \t or \x with fewer than two hex digits after it, refuses the
      // whole text.
      return std::nullopt;
    }
  }
  return saida;
}

// from_chars accepts a leading minus but not '+'; negatives are refused here, and leading zeros
// are left for the round-trip check in leCanonico.
std::optional<int64_t> naturalDe(std::string_view texto) {
  int64_t n = 0;
  const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), n);
  if (erro != std::errc() || fim != texto.data() + texto.size() || n < 0) return std::nullopt;
  return n;
}

}  // namespace

std::string canonico(const Registro& r) {
  const std::string estavel = !r.estavel ? "" : *r.estavel ? "1" : "0";
  // The empty strings at 0 and 10 hold the places of id and decimals, which the loop writes from
  // their numbers.
  const std::array<std::string_view, 17> valores = {
      "", r.tipo, r.instante, r.anterior, r.porta, r.balanca, r.bruto, r.tara, r.liquido,
      r.unidade, "", estavel, r.quadros, r.usuario, r.referencia, r.evento, r.detalhe};
  std::string saida(kCabecalho);
  saida.reserve(256);
  for (std::size_t i = 0; i < kCampos.size(); ++i) {
    saida += kCampos[i];
    saida += '=';
    if (i == 0) saida += std::to_string(r.id);
    else if (i == 10) saida += std::to_string(r.casas);
    else escapa(saida, valores[i]);
    saida += '\n';
  }
  return saida;
}

std::optional<Registro> leCanonico(std::string_view bytes) {
  const std::string_view inteiro = bytes;
  if (!bytes.starts_with(kCabecalho)) return std::nullopt;
  bytes.remove_prefix(kCabecalho.size());
  std::array<std::string, 17> valores;
  for (std::size_t i = 0; i < kCampos.size(); ++i) {
    // Each field must sit on its own line in kCampos order; a missing line, a wrong name or a
    // missing '=' refuses the text.
    const auto fim = bytes.find('\n');
    if (fim == std::string_view::npos) return std::nullopt;
    const std::string_view linha = bytes.substr(0, fim);
    bytes.remove_prefix(fim + 1);
    if (!linha.starts_with(kCampos[i]) || linha.size() <= kCampos[i].size() || linha[kCampos[i].size()] != '=')
      return std::nullopt;
    const auto valor = desescapa(linha.substr(kCampos[i].size() + 1));
    if (!valor) return std::nullopt;
    valores[i] = *valor;
  }
  // Any bytes after the last field refuse the text.
  if (!bytes.empty()) return std::nullopt;
  Registro r;
  const auto id = naturalDe(valores[0]);
  const auto casas = naturalDe(valores[10]);
  if (!id || !casas) return std::nullopt;
  r.id = *id;
  r.casas = *casas;
  r.tipo = valores[1];
  r.instante = valores[2];
  r.anterior = valores[3];
  r.porta = valores[4];
  r.balanca = valores[5];
  r.bruto = valores[6];
  r.tara = valores[7];
  r.liquido = valores[8];
  r.unidade = valores[9];
  // stable takes only 1, 0 or empty; any other value refuses the text.
  if (valores[11] == "1") r.estavel = true;
  else if (valores[11] == "0") r.estavel = false;
  else if (!valores[11].empty()) return std::nullopt;
  r.quadros = valores[12];
  r.usuario = valores[13];
  r.referencia = valores[14];
  r.evento = valores[15];
  r.detalhe = valores[16];
  // One text for each record: "007", "+1" or "\x41" for 'A' are not it.
  if (canonico(r) != inteiro) return std::nullopt;
  return r;
}

// Accepts an optional minus, then digits, then optionally a point with digits on both sides:
// "-0.5" passes, while "12.", ".5", "-" and "+1" do not.
bool decimalValido(std::string_view texto) {
  if (texto.starts_with('-')) texto.remove_prefix(1);
  const auto ponto = texto.find('.');
  const auto digitos = [](std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
      if (c < '0' || c > '9') return false;
    return true;
  };
  if (ponto == std::string_view::npos) return digitos(texto);
  return digitos(texto.substr(0, ponto)) && digitos(texto.substr(ponto + 1));
}

std::string decimalDe(int64_t valor, int32_t casas) {
  // The magnitude as unsigned, so that INT64_MIN has one too.
  const uint64_t m = valor < 0 ? 0 - static_cast<uint64_t>(valor) : static_cast<uint64_t>(valor);
  const std::string digitos = std::to_string(m);
  // A negative casas counts as 0.
  const std::size_t n = casas > 0 ? static_cast<std::size_t>(casas) : 0;
  // Example 5, 3: the digits are "5" and no integer digits remain, so the result is "0", then ".",
  // then two padding zeros and "5": "0.005". A value of -5 gives "-0.005".
  const std::size_t inteiros = digitos.size() > n ? digitos.size() - n : 0;
  std::string s = valor < 0 ? "-" : "";
  s += inteiros ? digitos.substr(0, inteiros) : "0";
  if (n) {
    s += '.';
    s.append(n > digitos.size() ? n - digitos.size() : 0, '0');
    s += digitos.substr(inteiros);
  }
  return s;
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigitos[] = "0123456789abcdef";
  std::string saida;
  saida.reserve(bytes.size() * 2);
  for (const unsigned char c : bytes) {
    saida += kDigitos[c >> 4];
    saida += kDigitos[c & 15];
  }
  return saida;
}

std::optional<std::string> deHex(std::string_view texto) {
  // An odd length cannot be whole bytes.
  if (texto.size() % 2) return std::nullopt;
  std::string saida;
  saida.reserve(texto.size() / 2);
  for (std::size_t i = 0; i < texto.size(); i += 2) {
    const int a = valorHex(texto[i]), b = valorHex(texto[i + 1]);
    if (a < 0 || b < 0) return std::nullopt;
    saida += static_cast<char>(a * 16 + b);
  }
  return saida;
}

}  // namespace registros
