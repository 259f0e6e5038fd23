/*
 * Holds the pieces the commands share on top of CLI11. An Ajuda formatter for each command lays
 * out its synopsis, its text and its option groups. The helpers attach options that store raw text
 * into optionals. The checking functions turn that text into values, or throw UsoErrado naming the
 * command. acrescenta declares options while the commands are built; confere reads them after
 * CLI11 has parsed, so an optional holds a value only when the user gave that option.
 */
#include "cli/Opcoes.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include "cli/Comando.h"
#include "platform/Texto.h"
#include "platform/Traducao.h"
#include "scale/Codigos.h"

namespace cli {

namespace {

// A command's help in our order: what to type, what it does, then the
// options; CLI11 lays the options out. Each command has its own, holding
// its synopsis and text.
class Ajuda : public CLI::Formatter {
 public:
  Ajuda(std::string sinopse, std::string texto, std::size_t coluna)
      : sinopse_(std::move(sinopse)), texto_(std::move(texto)) {
    // Sets the column where the options' descriptions start in the help.
    column_width(coluna);
    // The "Usage" label is translated, so its width in bytes may differ from its width on screen.
    label("Usage", _("Usage"));
  }

  std::string make_usage(const CLI::App*, std::string) const override {
    // The synopsis' further lines line up under its first.
    const std::string rotulo = get_label("Usage") + ": ";
    // Counts every byte that is not a UTF-8 continuation byte, i.e. characters: "Usage: " gives 7
    // even when a translation has accented letters.
    const auto largura = std::count_if(rotulo.begin(), rotulo.end(), [](char c) { return (c & 0xC0) != 0x80; });
    std::string texto = rotulo;
    for (char c : sinopse_) {
      texto += c;
      // After each newline of the synopsis, pads by the label's width so the next form starts
      // under the first form.
      if (c == '\n') texto += std::string(static_cast<std::size_t>(largura), ' ');
    }
    return texto + "\n";
  }

  std::string make_help(const CLI::App* app, std::string nome, CLI::AppFormatMode modo) const override {
    // A command's own texto_ takes the place of the app's one-line description; when texto_ is
    // empty, the description is used.
    std::string texto = make_usage(app, nome) + "\n" + (texto_.empty() ? app->get_description() + "\n" : texto_) +
                        make_groups(app, modo) + make_subcommands(app, modo);
    if (!app->get_footer().empty()) texto += "\n" + app->get_footer() + "\n";
    // One blank line between groups, where CLI11 puts two.
    for (std::size_t i; (i = texto.find("\n\n\n")) != std::string::npos;) texto.erase(i, 1);
    return texto;
  }

 private:
  std::string sinopse_, texto_;
};

}  // namespace

std::string nomeDoComando(const CLI::App& app) {
  std::string nome;
  // Walks up to the root and stops there, because the root has no parent; names are prepended, so
  // verify under records under the root gives "records verify".
  for (const CLI::App* a = &app; a && a->get_parent(); a = a->get_parent())
    nome = nome.empty() ? a->get_name() : a->get_name() + " " + nome;
  return nome;
}

void descreve(CLI::App& app, const std::string& sinopse, const std::string& texto, std::size_t coluna) {
  app.formatter(std::make_shared<Ajuda>(sinopse, texto, coluna));
}

const char* grupoLocal() { return _("Local, the scale on this computer"); }
const char* grupoRemoto() { return _("Remote, through the service"); }
const char* grupoGeral() { return _("Options"); }

CLI::Option* opcao(CLI::App& app, const std::string& nome, std::optional<std::string>& destino,
                   const std::string& valor, const std::string& descricao, const char* grupo) {
  // The callback keeps a reference to destino, so the optional must outlive parsing; with
  // TakeLast, --port COM1 --port COM2 leaves "COM2".
  return app.add_option_function<std::string>(nome, [&destino](const std::string& v) { destino = v; }, descricao)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->option_text(valor)
      ->group(grupo);
}

// An empty group keeps the words out of the options list.
void Palavras::acrescenta(CLI::App& app) { app.add_option("palavras", lista)->group(""); }

void Palavras::semMaisQue(const std::string& comando, std::size_t ate) const {
  // `ate` is how many words are allowed, so lista[ate] is the first extra one: with ate 1 and
  // words "COM1 x", the complaint names 'x'.
  if (lista.size() > ate) throw UsoErrado(comando, platform::formata(_("unexpected '%s'"), lista[ate]));
}

void opcaoJson(CLI::App& app, bool& destino, const std::string& descricao) {
  app.add_flag("--json", destino, descricao)->group(grupoGeral());
}

int32_t modeloDe(const std::string& comando, const std::string& texto) {
  // The accepted range is 0 to kModelos - 1, both ends included; anything else, non-numbers among
  // it, is a usage error.
  const auto v = platform::inteiro(texto, 0, scale::kModelos - 1);
  if (!v) throw UsoErrado(comando, platform::formata(_("--model takes a model code 0 to 6, got '%s'"), texto));
  return static_cast<int32_t>(*v);
}

int32_t modoDe(const std::string& comando, const std::string& texto) {
  const auto v = platform::inteiro(texto, 0, scale::kModos - 1);
  if (!v) throw UsoErrado(comando, platform::formata(_("--mode takes a mode code 0 or 1, got '%s'"), texto));
  return static_cast<int32_t>(*v);
}

void OpcoesDaBalanca::acrescenta(CLI::App& app, int32_t modoPadrao) {
  opcao(app, "--port", porta, "COMn", _("the port by name (default COM1)"), grupoLocal());
  opcao(app, "--model", modelo, "N",
        _("the model code 0 to 6 (default 0):\n"
          "  0 MERAK 20 ou 21, 1 MERAK 8, 2 MERAK 24 ou TDK VOX,\n"
          "  3 LS VOX, 4 KS VOX L, 5 KS VOX 1, 6 MERAK D"),
        grupoLocal());
  opcao(app, "--mode", modo, "N",
        platform::formata(_("the mode code (default %s):\n"
                            "  0 the computer asks, 1 the scale sends on its key I"),
                          modoPadrao),
        grupoLocal());
  opcao(app, "--library", biblioteca, _("FILE"),
        _("the scale library (default libGravex.so beside this\n"
          "program, then the system's library search)"),
        grupoLocal());
}

OpcoesDaBalanca::Valores OpcoesDaBalanca::confere(const std::string& comando, int32_t modoPadrao) const {
  Valores v;
  // --port given with an empty value is an error; leaving --port out falls back to COM1.
  if (porta && porta->empty()) throw UsoErrado(comando, _("--port needs a port name such as COM1"));
  v.porta = porta.value_or("COM1");
  // When --model is absent, the model keeps the Valores default of 0.
  if (modelo) v.modelo = modeloDe(comando, *modelo);
  v.modo = modo ? modoDe(comando, *modo) : modoPadrao;
  v.biblioteca = bibliotecaDe(comando, biblioteca);
  return v;
}

std::filesystem::path bibliotecaDe(const std::string& comando, const std::optional<std::string>& texto) {
  // An absent --library gives an empty path, which Valores documents as the default library
  // lookup; an empty value given explicitly is refused.
  if (!texto) return {};
  if (texto->empty()) throw UsoErrado(comando, _("--library needs a file name"));
  return *texto;
}

}  // namespace cli
