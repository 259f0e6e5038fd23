// gravex tare and gravex zero: the scale on a port tared or zeroed by its
// protocol's command, where the protocol has one.
#include <CLI/CLI.hpp>

#include <ostream>

#include "cli/Comando.h"
#include "cli/Opcoes.h"
#include "platform/LeituraLocal.h"
#include "platform/Traducao.h"
#include "platform/Visivel.h"
#include "scale/ComandoDeBalanca.h"

namespace cli {

namespace {

// One class serves both tare and zero. comando_ picks the help text, the protocol command sent to
// the scale and the success message.
class ComandoTaraOuZero : public Comando {
 public:
  ComandoTaraOuZero(CLI::App& app, scale::ComandoDeBalanca comando) : nome_(nomeDoComando(app)), comando_(comando) {
    const bool tara = comando == scale::ComandoDeBalanca::Tara;
    descreve(app,
             tara ? _("gravex tare [PORT | --port COMn] [--library FILE]")
                  : _("gravex zero [PORT | --port COMn] [--library FILE]"),
             tara ? _("Tares the scale on PORT by its protocol's command (protocol=command and\n"
                      "others that have one; see the manual). A protocol without the command, a\n"
                      "scale that refuses or does not answer: the reason on standard error, exit\n"
                      "code 1.\n")
                  : _("Zeroes the scale on PORT by its protocol's command (protocol=command and\n"
                      "others that have one; see the manual). A protocol without the command, a\n"
                      "scale that refuses or does not answer: the reason on standard error, exit\n"
                      "code 1.\n"));
    opcao(app, "--port", porta_, "COMn", _("the port by name (default COM1)"));
    opcao(app, "--library", biblioteca_, _("FILE"),
          _("the scale library (default libGravex.so beside this\nprogram, then the system's library search)"));
    palavras_.acrescenta(app);
  }

  void confere() override {
    // At most one word, the port. Together with the check below, --port and a word are never both
    // taken.
    palavras_.semMaisQue(nome_, 1);
    // The port as read and watch take it, or as a word after the command.
    if (porta_ && !palavras_.lista.empty())
      throw UsoErrado(nome_, _("give the port either after the command or with --port, not both"));
    if (porta_ && porta_->empty()) throw UsoErrado(nome_, _("--port needs a port name such as COM1"));
    // The port is --port's value, else the word after the command, else COM1. For example, gravex
    // tare COM3 uses COM3, and plain gravex tare uses COM1.
    nomeDaPorta_ = porta_ ? *porta_ : palavras_.lista.empty() ? "COM1" : palavras_.lista.front();
    arquivo_ = bibliotecaDe(nome_, biblioteca_);
  }

  int executa(const Saida& s) override {
    // The library is bound only at run time, after confere has resolved its file; its warnings go
    // to standard error before the port opens.
    auto balanca = platform::BalancaLocal::vincula(arquivo_, s.diretorioPrograma);
    avisa(s.erros, balanca.avisos());
    balanca.abrePorta(nomeDaPorta_, 0, 0);
    std::string porque;
    // The port is closed on every way out of comanda. The catch closes it and rethrows, and the
    // normal path closes it before the answer is examined.
    try {
      porque = balanca.comanda(comando_);
    } catch (...) {
      balanca.fechaPorta();
      throw;
    }
    balanca.fechaPorta();
    // An empty answer is success; any other text is the reason the scale or protocol gave. That
    // reason goes to standard error through platform::visivel, with exit code 1.
    if (porque.empty()) {
      s.saida << platform::formata(comando_ == scale::ComandoDeBalanca::Tara ? _("%s: tared") : _("%s: zeroed"),
                                   nomeDaPorta_)
              << '\n';
      return 0;
    }
    s.erros << "gravex: " << platform::visivel(porque) << '\n';
    return 1;
  }

 private:
  std::string nome_;
  scale::ComandoDeBalanca comando_;
  std::optional<std::string> porta_, biblioteca_;
  std::string nomeDaPorta_;
  std::filesystem::path arquivo_;
  Palavras palavras_;
};

}  // namespace

// The same class built with the tare command or, below, with the zero command.
std::unique_ptr<Comando> criaTara(CLI::App& app) { return std::make_unique<ComandoTaraOuZero>(app, scale::ComandoDeBalanca::Tara); }
std::unique_ptr<Comando> criaZero(CLI::App& app) { return std::make_unique<ComandoTaraOuZero>(app, scale::ComandoDeBalanca::Zero); }

}  // namespace cli
