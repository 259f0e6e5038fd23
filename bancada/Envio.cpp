#include "bancada/Envio.h"

#include "platform/Traducao.h"

namespace bancada {

namespace {

int valorHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> deHex(std::string_view digitado, std::string& erro) {
  std::string bytes;
  // alto holds the first digit of a pair while the second is awaited, and is -1 otherwise.
  int alto = -1;
  for (std::size_t i = 0; i < digitado.size(); ++i) {
    const char c = digitado[i];
    if (c == ' ' || c == '\t' || c == ',' || c == ':') {
      // A separator may not split a pair: "0 5" fails at position 2, while "05 " passes.
      if (alto >= 0) {
        erro = platform::formata(_("a lone hex digit before position %s"), i + 1);
        return std::nullopt;
      }
      continue;
    }
    const int v = valorHex(c);
    if (v < 0) {
      erro = platform::formata(_("'%s' at position %s is not a hex digit"), std::string(1, c), i + 1);
      return std::nullopt;
    }
    if (alto < 0) {
      alto = v;
    } else {
      // High digit times 16 plus low: "1f" gives 1*16+15 = 31.
      bytes += static_cast<char>(alto * 16 + v);
      alto = -1;
    }
  }
  if (alto >= 0) {
    erro = _("a lone hex digit at the end");
    return std::nullopt;
  }
  return bytes;
}

std::optional<std::string> deTexto(std::string_view digitado, std::string& erro) {
  std::string bytes;
  for (std::size_t i = 0; i < digitado.size(); ++i) {
    if (digitado[i] != '\\') {
      bytes += digitado[i];
      continue;
    }
    if (i + 1 == digitado.size()) {
      erro = _("a backslash at the end: write \\\\ for a backslash");
      return std::nullopt;
    }
    const char e = digitado[++i];
    switch (e) {
      case 'r': bytes += '\r'; break;
      case 'n': bytes += '\n'; break;
      case 't': bytes += '\t'; break;
      case '\\': bytes += '\\'; break;
      case 'x': {
        // Both digits are bounds-checked before they are read, so "\x4" at the end fails instead
        // of reading past the text.
        const int a = i + 1 < digitado.size() ? valorHex(digitado[i + 1]) : -1;
        const int b = i + 2 < digitado.size() ? valorHex(digitado[i + 2]) : -1;
        if (a < 0 || b < 0) {
          erro = platform::formata(_("\\x at position %s needs two hex digits"), i);
          return std::nullopt;
        }
        bytes += static_cast<char>(a * 16 + b);
        // Skips the two hex digits; the loop's ++i then moves past the last one.
        i += 2;
        break;
      }
      default:
        erro = platform::formata(_("unknown escape \\%s at position %s"), std::string(1, e), i);
        return std::nullopt;
    }
  }
  return bytes;
}

}  // namespace

std::optional<std::string> bytesDoEnvio(std::string_view digitado, FormaDoEnvio forma, std::string& erro) {
  erro.clear();
  return forma == FormaDoEnvio::Hex ? deHex(digitado, erro) : deTexto(digitado, erro);
}

std::string emHex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (!s.empty()) s += ' ';
    // High nibble first, then low: byte 0x2e gives "2e".
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

std::string emTexto(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\r') s += "\\r";
    else if (c == '\n') s += "\\n";
    else if (c == '\t') s += "\\t";
    else if (c == '\\') s += "\\\\";
    else if (b >= 0x20 && b < 0x7f) s += c;
    else {
      s += "\\x";
      s += kHex[b >> 4];
      s += kHex[b & 15];
    }
  }
  return s;
}

}  // namespace bancada
