/*
 * Builds the gravex command line with CLI11 from the registered commands, parses the arguments,
 * then calls the reached command's confere and then its executa. Help is an ordinary flag on every
 * level, so it is still honoured when parsing fails. Usage errors become exit code 2; any other
 * exception becomes exit code 1 with its message on standard error.
 */
#include "cli/LinhaDeComando.h"

#include <CLI/CLI.hpp>

#include <ostream>

#include "cli/Opcoes.h"
#include "platform/Traducao.h"
#include "platform/Visivel.h"

namespace cli {

namespace {

std::vector<CLI::App*> subcomandos(CLI::App& app) {
  // A predicate that accepts every subcommand, so all of them are returned.
  return app.get_subcommands([](CLI::App*) { return true; });
}

// Every command's help is an ordinary flag, so that the command's own checks
// never stand in its way, and it counts even next to a mistake.
void acrescentaAjuda(CLI::App& app) {
  app.add_flag("-h,--help")->description(_("this help"))->group(grupoGeral());
  for (auto* sub : subcomandos(app)) {
    sub->group(_("Commands"));
    acrescentaAjuda(*sub);
  }
}

bool pediuAjuda(CLI::App& app) {
  // Works at every level because acrescentaAjuda gave each one a --help, and set_help_flag()
  // removed CLI11's own.
  if (app.get_option("--help")->count() > 0) return true;
  for (auto* sub : subcomandos(app))
    if (pediuAjuda(*sub)) return true;
  return false;
}

// The command reached: the deepest one the line entered.
CLI::App& alcancado(CLI::App& app) {
  for (auto* sub : subcomandos(app))
    if (sub->parsed()) return alcancado(*sub);
  return app;
}

// A word where a command belongs that names none: 'gravex weigh',
// 'gravex config put'.
void confereNomes(CLI::App& app, const std::vector<std::string>& argumentos) {
  CLI::App* pai = &app;
  for (const auto& palavra : argumentos) {
    const auto filhos = subcomandos(*pai);
    // Checking stops at the first option or at a command without subcommands; what follows is left
    // to the parser.
    if (filhos.empty() || palavra.rfind("-", 0) == 0) return;
    CLI::App* achado = nullptr;
    for (auto* f : filhos)
      if (f->get_name() == palavra) achado = f;
    if (!achado) {
      const std::string nome = nomeDoComando(*pai);
      // At the top level the name is empty, so only the unknown word is shown.
      throw UsoErrado(nome, platform::formata(_("unknown command '%s'"), nome.empty() ? palavra : nome + " " + palavra));
    }
    pai = achado;
  }
}

int roda(const std::vector<std::string>& argumentos, const Saida& s) {
  CLI::App app("", "gravex");
  // Drops CLI11's built-in help flag in favour of the flag added by acrescentaAjuda.
  app.set_help_flag();
  descreve(app, _("gravex <command> [options]"),
           _("Reads a Merak scale from a shell: locally through libGravex.so, or through\n"
             "the remote scale service IBalanca (SOAP 1.1 over HTTP).\n"),
           14);
  app.add_flag("--version")->description(_("the version of gravex"))->group(grupoGeral());
  std::vector<std::pair<CLI::App*, std::unique_ptr<Comando>>> feitos;
  for (const auto& d : comandos()) {
    auto* sub = app.add_subcommand(d.nome, _(d.resumo));
    feitos.emplace_back(sub, d.cria(*sub));
  }
  acrescentaAjuda(app);
  app.footer(_("'gravex <command> --help' tells more. Exit codes: 0 done, 1 failed (the\n"
               "failure's message on standard error), 2 wrong usage."));

  if (argumentos.empty()) throw UsoErrado("", _("no command given"));
  if (argumentos.front() == "help") {
    s.saida << app.help();
    return 0;
  }
  // Runs before parsing so that a misspelled command gets its own message.
  confereNomes(app, argumentos);
  try {
    // CLI11's vector overload of parse takes the arguments in reverse order.
    std::vector<std::string> invertidos(argumentos.rbegin(), argumentos.rend());
    app.parse(invertidos);
  } catch (const CLI::ParseError& e) {
    if (pediuAjuda(app)) {
      s.saida << alcancado(app).help();
      return 0;
    }
    std::string texto = e.what();
    // CLI11 says "--port: 1 required TEXT missing".
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && texto.rfind("--", 0) == 0 &&
        texto.find(':') != std::string::npos)
      texto = platform::formata(_("%s needs a value"), texto.substr(0, texto.find(':')));
    throw UsoErrado(nomeDoComando(alcancado(app)), texto);
  }
  if (pediuAjuda(app)) {
    s.saida << alcancado(app).help();
    return 0;
  }
  // Only the parsed subcommand is checked and run; its exit code is the result.
  for (auto& [sub, comando] : feitos) {
    if (!sub->parsed()) continue;
    comando->confere();
    return comando->executa(s);
  }
  // --version counts only when no command was given.
  if (app.get_option("--version")->count() > 0) {
    s.saida << "gravex " GRAVEX_VERSAO "\n";
    return 0;
  }
  throw UsoErrado("", _("no command given"));
}

}  // namespace

int executa(const std::vector<std::string>& argumentos, const Saida& s) {
  try {
    return roda(argumentos, s);
  } catch (const UsoErrado& e) {
    s.erros << queixa(e);
    return 2;
  } catch (const std::exception& e) {
    // Flushed first so the results already written come before the failure's message.
    s.saida.flush();
    const std::string mensagem = e.what();
    s.erros << "gravex: " << platform::visivel(mensagem.empty() ? std::string(_("operation aborted")) : mensagem)
            << '\n';
    return 1;
  }
}

}  // namespace cli
