// What several commands share: options defined once and attached where they
// apply, the words after a command, and the shape of every command's help.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace cli {

// The command as its help and complaints name it: "read", "config get".
std::string nomeDoComando(const CLI::App& app);

// The help of `app` ('gravex CMD --help'): "Usage:" with `sinopse`, one form
// a line; its one-line description; `texto`, what it does; then its options
// by group, as CLI11 lists them. All already translated.
// `coluna`: where the options' descriptions begin.
void descreve(CLI::App& app, const std::string& sinopse, const std::string& texto, std::size_t coluna = 24);

// The groups the options are listed under.
const char* grupoLocal();   // the scale on this computer
const char* grupoRemoto();  // the service, with --url
const char* grupoGeral();

// An option that takes a value, kept as text so that the command checks it
// and says what is wrong in its own words; the last one given counts.
CLI::Option* opcao(CLI::App& app, const std::string& nome, std::optional<std::string>& destino,
                   const std::string& valor, const std::string& descricao, const char* grupo = grupoGeral());

// The words after the command (not listed in the help: the synopsis names
// them). `ate` of them are the command's; "unexpected 'W'" for one more.
struct Palavras {
  std::vector<std::string> lista;
  void acrescenta(CLI::App& app);
  void semMaisQue(const std::string& comando, std::size_t ate) const;
};

// --json: `descricao` says what it writes.
void opcaoJson(CLI::App& app, bool& destino, const std::string& descricao);

// --model and --mode, checked.
int32_t modeloDe(const std::string& comando, const std::string& texto);
int32_t modoDe(const std::string& comando, const std::string& texto);

// The scale on this computer, for read and watch: --port, --model, --mode,
// --library. `modoPadrao` is the mode when --mode is left out.
struct OpcoesDaBalanca {
  std::optional<std::string> porta, modelo, modo, biblioteca;
  void acrescenta(CLI::App& app, int32_t modoPadrao);
  bool algumaDada() const { return porta || modelo || modo || biblioteca; }
  // Checked values, defaults filled in.
  struct Valores {
    std::string porta;
    int32_t modelo = 0, modo = 0;
    std::filesystem::path biblioteca;  // empty: libGravex.so beside the program
  };
  Valores confere(const std::string& comando, int32_t modoPadrao) const;
};

// --library alone (tare, zero): checked.
std::filesystem::path bibliotecaDe(const std::string& comando, const std::optional<std::string>& texto);

}  // namespace cli
