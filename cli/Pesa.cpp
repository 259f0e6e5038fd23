// gravex weigh: one weighing on request, a stable weight recorded in the
// store with the reference it is for, and printed as one JSON object with
// its id. Local: the scale on this computer, recorded in the user's store;
// Remote: the service weighs and records in its own.
#include <CLI/CLI.hpp>
#include <pwd.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <ostream>

#include "cli/Comando.h"
#include "cli/Opcoes.h"
#include "cli/Registros.h"
#include "cli/Servico.h"
#include "cli/ServicoJson.h"
#include "platform/Erros.h"
#include "platform/LeituraLocal.h"
#include "platform/Texto.h"
#include "platform/Traducao.h"
#include "platform/Visivel.h"
#include "registros/Armazem.h"
#include "registros/Captura.h"
#include "registros/Json.h"

namespace cli {

namespace {

// Takes the user name of the effective uid from the password database, and falls back to the
// number when there is no entry or name.
std::string usuarioLocal() {
  if (const passwd* p = ::getpwuid(::geteuid()); p && p->pw_name) return p->pw_name;
  return std::to_string(::geteuid());
}

class ComandoPesa : public Comando {
 public:
  explicit ComandoPesa(CLI::App& app) : nome_(nomeDoComando(app)) {
    descreve(app,
             _("gravex weigh [COMn] --ref TEXT [--library FILE] [--timeout MS]\n"
               "gravex weigh [COMn] --ref TEXT --url URL [--user NAME [--password-file FILE]]"),
             _("Waits for the scale's stable weight (as its protocol marks it), records it\n"
               "with TEXT (an order, a ticket, a vehicle) and prints the weighing as one\n"
               "JSON object with its \"id\", only once it is stored. Local weighings go to\n"
               "$XDG_STATE_HOME/gravex/registros.db; with --url the service weighs and\n"
               "records in its own store. No stable weight in time, a store that cannot\n"
               "take it: the reason on standard error, exit code 1, nothing printed.\n"));
    opcao(app, "--ref", referencia_, _("TEXT"), _("what the weighing is for (required)"));
    opcao(app, "--library", biblioteca_, _("FILE"), _("the scale library (Local)"), grupoLocal());
    opcao(app, "--timeout", timeout_, "MS", _("the longest wait for a stable weight\n(default 10000)"),
          grupoLocal());
    servico_.acrescenta(app);
    palavras_.acrescenta(app);
  }

  void confere() override {
    palavras_.semMaisQue(nome_, 1);
    // At most one word is allowed, and it is the port; with no word the port is COM1.
    porta_ = palavras_.lista.empty() ? "COM1" : palavras_.lista.front();
    if (!referencia_ || referencia_->empty())
      throw UsoErrado(nome_, _("give what the weighing is for with --ref TEXT"));
    servico_.confere(nome_, false);
    // --library and --timeout only shape a local weighing, so they are refused together with
    // --url.
    if (servico_.dada() && (biblioteca_ || timeout_))
      throw UsoErrado(nome_, _("--url weighs on the service: leave out --library and --timeout"));
    // The library is resolved only for a local weighing.
    if (!servico_.dada()) arquivo_ = bibliotecaDe(nome_, biblioteca_);
    if (timeout_) {
      // Accepts 1 ms up to one hour (3,600,000 ms); the default of 10000 is kept when --timeout is
      // absent.
      const auto n = platform::inteiro(*timeout_, 1, 3600 * 1000);
      if (!n) throw UsoErrado(nome_, platform::formata(_("--timeout takes milliseconds, got '%s'"), *timeout_));
      timeoutMs_ = *n;
    }
  }

  int executa(const Saida& s) override {
    if (servico_.dada()) return remota(s);
    registros::Registro r = capturaLocal(s);
    r.porta = porta_;
    r.usuario = usuarioLocal();
    r.referencia = *referencia_;
    // Passing true creates the user's store directory when needed, before the store opens.
    registros::Armazem armazem{registros::OpcoesDoArmazem(armazemDoUsuario(true))};
    const auto gravado = armazem.grava(std::move(r));
    // Printed only after grava returns, so a store that fails throws before anything reaches
    // standard output.
    s.saida << platform::jsonVisivel(registros::jsonDe(gravado).dump()) << '\n';
    return 0;
  }

 private:
  registros::Registro capturaLocal(const Saida& s) {
    auto balanca = platform::BalancaLocal::vincula(arquivo_, s.diretorioPrograma);
    avisa(s.erros, balanca.avisos());
    // The deadline uses the steady clock, so a change to the wall clock neither shortens nor
    // lengthens the wait.
    const auto prazo = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
    balanca.abrePorta(porta_, 0, 0);
    std::string porque = platform::formata(_("no answer from %s"), porta_);
    while (std::chrono::steady_clock::now() < prazo) {
      const std::string peso = balanca.lePorta();
      const auto tipada = balanca.leituraTipada();
      // An empty read keeps the library's reason and tries again until the deadline.
      if (peso.empty()) {
        porque = balanca.motivo();
        continue;
      }
      // Without a typed reading there is no way to tell stability, so waiting longer cannot help.
      if (!tipada) {
        porque = _("the scale's protocol does not tell whether its weight is stable");
        break;
      }
      porque = registros::porqueNaoPesa(*tipada);
      // An empty reason means the reading can be recorded; the port is closed before it is
      // returned.
      if (porque.empty()) {
        balanca.fechaPorta();
        return registros::pesagemDe(*tipada);
      }
      // Only a moving weight is worth waiting on.
      if (tipada->estavel != 0 && tipada->temValor) break;
    }
    // Reached on timeout or on a break; porque holds the last reason seen, or "no answer" when the
    // deadline passed before any read.
    balanca.fechaPorta();
    throw platform::Falha(platform::formata(_("no weighing recorded from %s: %s"), porta_, porque));
  }

  int remota(const Saida& s) {
    const auto url = servico_.endereco();
    const auto resposta =
        pedeJson(url, "/api/pesagem", nlohmann::json{{"port", porta_}, {"reference", *referencia_}}.dump());
    // Parses without exceptions: a body that is not JSON gives a value that is not an object, so
    // it falls into the error branch below.
    const auto j = nlohmann::json::parse(resposta.corpo, nullptr, false);
    // Success needs status 200 and an object that carries "id"; anything else prints the service's
    // reason and exits 1 with nothing on standard output.
    if (resposta.status != 200 || !j.is_object() || !j.contains("id")) {
      s.erros << "gravex: " << platform::visivel(erroDaResposta(resposta)) << '\n';
      return 1;
    }
    s.saida << platform::jsonVisivel(j.dump()) << '\n';
    return 0;
  }

  std::string nome_;
  std::optional<std::string> referencia_, biblioteca_, timeout_;
  std::string porta_;
  std::filesystem::path arquivo_;
  int64_t timeoutMs_ = 10000;
  OpcoesDoServico servico_;
  Palavras palavras_;
};

}  // namespace

std::unique_ptr<Comando> criaPesa(CLI::App& app) { return std::make_unique<ComandoPesa>(app); }

}  // namespace cli
