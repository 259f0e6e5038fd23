// gravex config get and config set: the service's configuration word, which
// packs port index, model and mode (port x 16 + model x 2 + mode).
#include <CLI/CLI.hpp>

#include <nlohmann/json.hpp>

#include <ostream>

#include "cli/Comando.h"
#include "cli/Opcoes.h"
#include "cli/Servico.h"
#include "platform/LeituraLocal.h"
#include "platform/Texto.h"
#include "platform/Traducao.h"
#include "platform/Visivel.h"

namespace cli {

namespace {

// Unpacks the word by port x 16 + model x 2 + mode: 37 gives port index 2 (COM3), model 2 and mode
// 1, printed as '37' and then 'port=COM3 model=2 mode=1', or as one JSON object with its keys in
// that order.
std::string linhaDaPalavra(int32_t palavra, bool json) {
  const auto campos = NS_IBalanca::desempacotaConfiguracao(palavra);
  const std::string porta = platform::nomeDaPorta(campos.porta);
  if (json)
    return platform::jsonVisivel(
               nlohmann::ordered_json{{"word", palavra}, {"port", porta}, {"model", campos.modelo}, {"mode", campos.modo}}
                   .dump()) +
           "\n";
  return std::to_string(palavra) + "\nport=" + porta + " model=" + std::to_string(campos.modelo) +
         " mode=" + std::to_string(campos.modo) + "\n";
}

class LeConfiguracao : public Comando {
 public:
  explicit LeConfiguracao(CLI::App& app) : nome_(nomeDoComando(app)) {
    descreve(app, _("gravex config get --url URL [--user NAME [--password-file FILE]] [--json]"),
             _("Prints the service's configuration word in decimal, then on a second line\n"
               "the port, model and mode it holds (port=COMn model=N mode=N).\n"));
    servico_.acrescenta(app);
    opcaoJson(app, json_, _("one JSON object instead"));
    palavras_.acrescenta(app);
  }

  void confere() override {
    servico_.confere(nome_, true);
    // Any positional word is refused, since get takes none.
    palavras_.semMaisQue(nome_, 0);
  }

  int executa(const Saida& s) override {
    // The connection is made only here, after confere has passed, and the word read is printed
    // straight away.
    ConexaoAoServico conexao(servico_.endereco());
    s.saida << linhaDaPalavra(conexao.balanca->LeConfiguracao(), json_);
    return 0;
  }

 private:
  std::string nome_;
  OpcoesDoServico servico_;
  bool json_ = false;
  Palavras palavras_;
};

class AlteraConfiguracao : public Comando {
 public:
  explicit AlteraConfiguracao(CLI::App& app) : nome_(nomeDoComando(app)) {
    descreve(app,
             _("gravex config set --url URL WORD\n"
               "gravex config set --url URL [--port COMn] [--model N] [--mode N]"),
             _("Sends a configuration word to the service: WORD as given (the service\n"
               "checks nothing), or packed from the fields; a field left out keeps the\n"
               "service's current value. Prints the word sent as 'config get' does.\n"));
    // The three fields are kept as text and checked in confere, so a bad value is reported as
    // wrong usage with the command's name.
    opcao(app, "--port", porta_, "COMn", _("COM1 to COM8"));
    opcao(app, "--model", modelo_, "N", _("0 to 6"));
    opcao(app, "--mode", modo_, "N", _("0 or 1"));
    servico_.acrescenta(app);
    palavras_.acrescenta(app);
  }

  void confere() override {
    if (porta_) {
      const auto& valor = *porta_;
      // Only 'COM' followed by one digit from 1 to 8 passes: 'COM10' fails the length test and
      // 'com1' fails the case-sensitive prefix test.
      const auto p = valor.size() == 4 && valor.rfind("COM", 0) == 0 ? platform::inteiro(valor.substr(3), 1, 8)
                                                                     : std::nullopt;
      if (!p) throw UsoErrado(nome_, platform::formata(_("--port takes COM1 to COM8, got '%s'"), valor));
      // The packed port is zero-based: COM1 gives index 0 and COM8 gives index 7.
      indiceDaPorta_ = static_cast<int32_t>(*p) - 1;
    }
    if (modelo_) modeloN_ = modeloDe(nome_, *modelo_);
    if (modo_) modoN_ = modoDe(nome_, *modo_);
    servico_.confere(nome_, true);
    const bool campos = porta_ || modelo_ || modo_;
    palavras_.semMaisQue(nome_, 1);
    // A positional WORD and the field options are exclusive; with neither of them, the usage error
    // below is thrown.
    if (palavras_.lista.size() == 1) {
      if (campos) throw UsoErrado(nome_, _("give either WORD or --port/--model/--mode, not both"));
      // The whole signed 32-bit range is accepted, negatives included, and sent unchanged.
      const auto n = platform::inteiro(palavras_.lista.front(), INT32_MIN, INT32_MAX);
      if (!n)
        throw UsoErrado(nome_, platform::formata(_("WORD must be a 32-bit integer, got '%s'"), palavras_.lista.front()));
      palavra_ = static_cast<int32_t>(*n);
    } else if (!campos) {
      throw UsoErrado(nome_, _("give WORD or at least one of --port, --model, --mode"));
    }
  }

  int executa(const Saida& s) override {
    ConexaoAoServico conexao(servico_.endereco());
    int32_t palavra;
    if (palavra_) {
      palavra = *palavra_;
    } else {
      // Fields left out keep what the service has now.
      auto campos = NS_IBalanca::desempacotaConfiguracao(
          porta_ && modelo_ && modo_ ? 0 : conexao.balanca->LeConfiguracao());
      if (porta_) campos.porta = indiceDaPorta_;
      if (modeloN_) campos.modelo = *modeloN_;
      if (modoN_) campos.modo = *modoN_;
      palavra = NS_IBalanca::empacotaConfiguracao(campos.porta, campos.modelo, campos.modo);
    }
    // Set always prints plain text, since it has no --json option.
    conexao.balanca->AlteraConfiguracao(palavra);
    s.saida << linhaDaPalavra(palavra, false);
    return 0;
  }

 private:
  std::string nome_;
  std::optional<std::string> porta_, modelo_, modo_;
  // Meaningful only when porta_ is set; executa checks porta_ before using it.
  int32_t indiceDaPorta_ = 0;
  std::optional<int32_t> modeloN_, modoN_;
  std::optional<int32_t> palavra_;
  OpcoesDoServico servico_;
  Palavras palavras_;
};

// config alone: says which of the two.
class Configuracao : public Comando {
 public:
  // Get and set each get a subcommand of their own and a Comando built on it; this command only
  // dispatches to them.
  explicit Configuracao(CLI::App& app) : nome_(nomeDoComando(app)) {
    descreve(app,
             _("gravex config get --url URL [--json]\n"
               "gravex config set --url URL WORD\n"
               "gravex config set --url URL [--port COMn] [--model N] [--mode N]"),
             _("The configuration word packs port index, model and mode:\n"
               "port x 16 + model x 2 + mode, port index 0 for COM1 up to 7 for COM8.\n"));
    obtem_ = app.add_subcommand("get", _("show the service's configuration word"));
    le_ = std::make_unique<LeConfiguracao>(*obtem_);
    altera_ = app.add_subcommand("set", _("replace the service's configuration word"));
    muda_ = std::make_unique<AlteraConfiguracao>(*altera_);
  }

  void confere() override {
    // Only the subcommand CLI11 parsed is checked; with neither given, config alone is a usage
    // error.
    if (obtem_->parsed()) return le_->confere();
    if (altera_->parsed()) return muda_->confere();
    throw UsoErrado(nome_, _("say 'get' or 'set'"));
  }

  // Relies on confere having run first: anything that is not get is treated as set.
  int executa(const Saida& s) override { return obtem_->parsed() ? le_->executa(s) : muda_->executa(s); }

 private:
  std::string nome_;
  CLI::App* obtem_;
  CLI::App* altera_;
  std::unique_ptr<Comando> le_, muda_;
};

}  // namespace

// The top-level config command is what the registry builds; get and set are made inside its
// constructor.
std::unique_ptr<Comando> criaConfiguracao(CLI::App& app) { return std::make_unique<Configuracao>(app); }

}  // namespace cli
