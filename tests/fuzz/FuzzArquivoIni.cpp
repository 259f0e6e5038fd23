// The settings-file text rules on any file: a value written under a section
// and key reads back as written, and the write leaves another key's value
// as it was.
//
// Input (FuzzedDataProvider): section, key, value, another key, another
// section, each ended by "\" and one more byte ("\\" is a backslash); the
// rest is the file.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ArquivoIni.h"

namespace {

bool branco(char c) { return c == ' ' || c == '\t'; }

bool semBrancosNasPontas(std::string_view s) { return s.empty() || (!branco(s.front()) && !branco(s.back())); }

bool numaLinha(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

// Names as the reader compares them: blanks around taken off, ASCII letters
// in any case.
std::string chaveDeComparacao(std::string_view s) {
  while (!s.empty() && branco(s.front())) s.remove_prefix(1);
  while (!s.empty() && branco(s.back())) s.remove_suffix(1);
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// What the writer accepts (a line each, "]" not in a section, "=" not in a
// key) and what reads back unchanged: names that are not empty, not a
// comment or a header, and no blanks at either end of names and value nor
// one pair of outer quotes around the value, which the reader takes off.
bool voltaComoEscrito(std::string_view secao, std::string_view chave, std::string_view valor) {
  if (!numaLinha(secao) || !numaLinha(chave) || !numaLinha(valor)) return false;
  if (secao.find(']') != std::string_view::npos || chave.find('=') != std::string_view::npos) return false;
  if (secao.empty() || chave.empty() || chave.front() == ';' || chave.front() == '[') return false;
  if (!semBrancosNasPontas(secao) || !semBrancosNasPontas(chave) || !semBrancosNasPontas(valor)) return false;
  const bool entreAspas = valor.size() >= 2 && valor.front() == valor.back() &&
                          (valor.front() == '"' || valor.front() == '\'');
  return !entreAspas;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, std::size_t tamanho) {
  FuzzedDataProvider fdp(dados, tamanho);
  const std::string secao = fdp.ConsumeRandomLengthString(64);
  const std::string chave = fdp.ConsumeRandomLengthString(64);
  const std::string valor = fdp.ConsumeRandomLengthString(128);
  const std::string outraChave = fdp.ConsumeRandomLengthString(64);
  const std::string outraSecao = fdp.ConsumeRandomLengthString(64);
  const std::string arquivo = fdp.ConsumeRemainingBytesAsString();
  namespace ini = platform::ini;

  // Reading any file under any names.
  (void)ini::procura(arquivo, secao, chave);
  if (const auto texto = ini::procura(arquivo, outraSecao, outraChave)) (void)ini::inteiro(*texto);
  if (!voltaComoEscrito(secao, chave, valor)) return 0;

  const std::string escrito = ini::edita(arquivo, secao, chave, valor);
  const auto lido = ini::procura(escrito, secao, chave);
  if (!lido || *lido != valor) __builtin_trap();

  // Another key, in this section or another, keeps its value.
  const bool mesmaSecao = chaveDeComparacao(outraSecao) == chaveDeComparacao(secao);
  const bool mesmaChave = chaveDeComparacao(outraChave) == chaveDeComparacao(chave);
  if (!(mesmaSecao && mesmaChave) &&
      ini::procura(arquivo, outraSecao, outraChave) != ini::procura(escrito, outraSecao, outraChave))
    __builtin_trap();
  return 0;
}
