// A settings file in the private-profile (INI) format, read and written the
// way files made by hand or by older Windows tools expect:
//
//   reading  section and key names in any letter case; blanks (space, tab)
//            around names and values ignored; one pair of matching outer
//            quotes ("..." or '...') taken off a value; ";" opens a comment
//            only as a line's first non-blank character; a key ends at the
//            first "="; the first of two equal keys, and the first of two
//            equal sections, is the one that counts; CRLF, LF or a lone CR
//            end a line; a header ends at its first "]" (a line opening with
//            "[" but holding no "]" names the section up to its end, blanks
//            taken off); lines before the first
//            section belong to none; an empty value is a value. A UTF-8
//            byte-order mark at the start is skipped.
//   writing  edits the text in place: every byte it does not mean to change
//            stays. A replaced value keeps its line, indentation and the
//            file's spelling of the key; the line ends in CRLF. A new key
//            goes right after the last key line of the section; a new
//            section goes at the end of the file. The file is replaced
//            atomically (same folder, flushed, renamed over, mode and
//            owner kept); a symbolic link stays and its target is replaced.
//   guarding a file over kTamanhoMaximo is not ours: it reads as empty and
//            is never replaced. Nobody else may redirect the file: a
//            symbolic link that belongs neither to the user nor to root,
//            and another user's file in a folder others may write to (as
//            /tmp), read as empty and refuse every write.
//
// Making the object touches no file; every read opens the file afresh (or
// uses the text carrega() read) and every write is on disk before the call
// returns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class ArquivoIni {
 public:
  static constexpr std::size_t kTamanhoMaximo = 1024 * 1024;

  // `nome` is the file's name as the program gives it, used in failure
  // messages; the file lies in `pasta`, which a write creates if missing.
  ArquivoIni(std::filesystem::path pasta, std::string nome);

  // Reads the file once, now: the reads that follow take their keys from
  // that text, until a write (which reads the file afresh itself).
  ArquivoIni& carrega();

  // The stored text, or `padrao` when the file, section or key is absent.
  std::string leTexto(std::string_view secao, std::string_view chave, std::string_view padrao) const;
  // The stored whole number, or `padrao` when absent or not a decimal
  // signed 32-bit number.
  std::int32_t leInteiro(std::string_view secao, std::string_view chave, std::int32_t padrao) const;

  // Creates file, section and key as needed, or replaces the value. Fails
  // with Falha("Unable to write to <nome>") when the file cannot be written.
  void gravaTexto(std::string_view secao, std::string_view chave, std::string_view valor);
  void gravaInteiro(std::string_view secao, std::string_view chave, std::int32_t valor);

  const std::filesystem::path& caminho() const { return caminho_; }

 private:
  std::filesystem::path pasta_;
  std::string nome_;
  std::filesystem::path caminho_;
  std::optional<std::string> lido_;  // the text carrega() read

  std::string bytes() const;
};

namespace ini {

// The text rules on their own, over a file's bytes (byte-order mark included).

// The value as read, quotes taken off; empty optional when absent.
std::optional<std::string> procura(std::string_view bytes, std::string_view secao,
                                   std::string_view chave);

// The file's bytes after writing `valor` under `secao`/`chave`.
std::string edita(std::string_view bytes, std::string_view secao, std::string_view chave,
                  std::string_view valor);

// A decimal signed 32-bit number with an optional sign and nothing else.
std::optional<std::int32_t> inteiro(std::string_view texto);

}  // namespace ini

}  // namespace platform
