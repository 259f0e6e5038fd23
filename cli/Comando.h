// A gravex command: its options on a CLI11 subcommand of its own, its checks
// once the whole line is read, and what it does. Each command lives in a file
// of its own and is registered by name, once, in cli/Comandos.cpp.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace cli {

// Wrong usage: one line saying what is wrong and where the help of `comando`
// is, on standard error; exit code 2.
class UsoErrado : public std::runtime_error {
 public:
  UsoErrado(std::string comando, const std::string& texto)
      : std::runtime_error(texto), comando_(std::move(comando)) {}
  const std::string& comando() const { return comando_; }

 private:
  std::string comando_;
};

// What wrong usage prints: "gravex: <what>" and where the help is.
std::string queixa(const UsoErrado& erro);

// Where a command writes, and where the program is.
struct Saida {
  std::ostream& saida;
  std::ostream& erros;
  // `saida` is a terminal: texts from a scale or the network are shown by
  // the rule of platform/Visivel.h (failures on `erros` always are).
  bool terminal = false;
  // Where the scale library is looked for first.
  std::filesystem::path diretorioPrograma;
};

class Comando {
 public:
  virtual ~Comando() = default;
  // What the options hold, checked once the line is read: throws UsoErrado.
  virtual void confere() {}
  // 0 done, 1 failed with the reason on `erros`; what it throws, the caller
  // says on `erros` and gives 1.
  virtual int executa(const Saida& saida) = 0;
};

struct DefinicaoDeComando {
  const char* nome;
  const char* resumo;  // one line for 'gravex --help', marked N_()
  // Adds the command's options and help to `app`, its own subcommand.
  std::unique_ptr<Comando> (*cria)(CLI::App& app);
};

// Every command, in the order 'gravex --help' lists them.
const std::vector<DefinicaoDeComando>& comandos();

// The scale library's warnings, one "gravex: warning:" line each.
void avisa(std::ostream& erros, const std::string& avisos);

}  // namespace cli
