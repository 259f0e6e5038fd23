// The gravex command line: what the user asked for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// Wrong usage: one line saying what is wrong and where the help of `comando`
// is, on standard error; exit code 2.
class ErroDeUso : public std::runtime_error {
 public:
  ErroDeUso(std::string comando, const std::string& texto)
      : std::runtime_error(texto), comando_(std::move(comando)) {}
  const std::string& comando() const { return comando_; }

 private:
  std::string comando_;
};

enum class Acao {
  Ajuda, Versao, Leitura, LeConfiguracao, AlteraConfiguracao,
  Portas,        // ports
  MostraMapa,    // map
  Mapeia,        // map PORT DEVICE [settings]
  RemoveDoMapa,  // map --remove PORT
  Observa,       // watch
  Tara,          // tare PORT
  Zero,          // zero PORT
  Monitora,      // monitor PORT|DEVICE
  Detecta,       // detect PORT|DEVICE
};

struct Comando {
  Acao acao = Acao::Ajuda;
  std::string nome;  // "", "read", "config", "config get", "config set", "ports", "map", "watch": whose help or usage
  std::string url;   // empty: a Local reading
  // --user, and where its password comes from besides GRAVEX_PASSWORD and a
  // prompt (see senhaDe).
  std::optional<std::string> usuario;
  std::filesystem::path arquivoDeSenha;
  // Local reading, or the fields of a word to send.
  std::optional<std::string> porta;
  std::optional<int32_t> modelo, modo;
  std::filesystem::path biblioteca;    // empty: libGravex.so beside the program
  std::optional<int32_t> palavra;      // config set WORD
  int64_t repeticoes = 1;              // 0: until interrupted
  int64_t intervaloMs = 1000;
  bool json = false;
  // map: the port and the words of its line (DEVICE [BAUD] [8N1] [timeout=MS]);
  // --system edits the computer's file.
  std::vector<std::string> mapa;
  bool sistema = false;
  int64_t contagem = 0;  // watch: readings before it stops (0: until interrupted)
  // read --stable: wait for a stable weight, or for readings within `dentro`
  // (in the weight's unit) for `porMs` where the protocol cannot tell;
  // never past `timeoutMs`.
  bool estavel = false;
  double dentro = 0;
  int64_t porMs = 1000;
  int64_t timeoutMs = 10000;
  // monitor: the port, device or network address (in `porta`), and the line
  // settings and protocol given in place of the mapping's.
  std::optional<int> baud;
  std::optional<std::string> formato, protocolo;
  std::optional<std::string> escreve;  // detect --write COMn
};

// Throws ErroDeUso.
Comando leComando(int argc, const char* const* argv);

// The usage of `nome` ("" for the command as a whole).
std::string uso(const std::string& nome);

// What wrong usage prints: "gravex: <what>" and where the help is.
std::string queixa(const ErroDeUso& erro);

}  // namespace cli
