// The weight output file of the test tools: rewritten at each reading with
// the weight text and a line end, nothing else.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Codes of a failed file operation, as the failure texts know them.
inline constexpr int kErroArquivoNaoEncontrado = 2;
inline constexpr int kErroNomeInvalido = 3;
inline constexpr int kErroArquivosDemais = 4;
inline constexpr int kErroAcessoNegado = 5;
inline constexpr int kErroEmUsoPorOutro = 32;

// The text of a failure code: "File not found", "Invalid filename",
// "Too many open files", "File access denied", else "I/O error <code>".
std::string textoErroES(int codigo);

// Creates or empties the file `nome` (a relative name is taken from the
// current directory) and writes exactly the bytes of `peso` followed by 13 10.
// While the file is open it holds a write lock over the whole file, so that
// programs honouring record locks may read it but not write it; a file whose
// lock another program holds is left untouched and fails with code 32.
// Failures throw EInOutError; the file is closed again in every case. An
// existing file without write permission is refused (code 5), and so is a
// file someone else could have redirected: a symbolic link that belongs
// neither to the user nor to root, or another user's file in a folder
// others may write to (as /tmp); such a file is left as it was.
void gravaArquivoPeso(const std::string& nome, std::string_view peso);

// The name the tools offer at start: PesoLido.txt in the user's home
// directory ($HOME when it is an absolute path, else the password
// database's), as a full path.
std::string nomePadraoArquivoPeso();

}  // namespace platform
