// gravex records: the weighings and the audit trail of a store, checked.
// verify the whole chain (exit code 0 only when it holds), show one record,
// list them, export them as CSV or JSON. A record that does not hold is
// always shown as such, never as valid.
#include "cli/Registros.h"

#include <CLI/CLI.hpp>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ostream>

#include "cli/Comando.h"
#include "cli/Opcoes.h"
#include "cli/Servico.h"
#include "cli/ServicoJson.h"
#include "platform/Texto.h"
#include "platform/Traducao.h"
#include "platform/Visivel.h"
#include "registros/Armazem.h"
#include "registros/Json.h"

namespace cli {

// Uses XDG_STATE_HOME only when it is an absolute path, then HOME/.local/state, then the temporary
// directory: with HOME=/home/u and no XDG_STATE_HOME the result is
// /home/u/.local/state/gravex/registros.db. With `cria`, the directory is created and limited to
// its owner (0700).
std::filesystem::path armazemDoUsuario(bool cria) {
  std::filesystem::path base;
  if (const char* estado = std::getenv("XDG_STATE_HOME"); estado && *estado == '/') base = estado;
  else if (const char* casa = std::getenv("HOME"); casa && *casa) base = std::filesystem::path(casa) / ".local" / "state";
  else base = std::filesystem::temp_directory_path();
  const auto pasta = base / "gravex";
  if (cria) {
    std::filesystem::create_directories(pasta);
    ::chmod(pasta.c_str(), 0700);
  }
  return pasta / "registros.db";
}

namespace {

// --store and --key: which store, on this computer.
struct OpcoesDoArquivo {
  std::optional<std::string> arquivo, chave;
  void acrescenta(CLI::App& app) {
    opcao(app, "--store", arquivo, _("FILE"), _("the store (default the user's:\n$XDG_STATE_HOME/gravex/registros.db)"),
          grupoLocal());
    opcao(app, "--key", chave, _("FILE"), _("its key (default registros.key beside it)"), grupoLocal());
  }
  // The key is set only when --key was given, and the store is opened for reading.
  std::unique_ptr<registros::Armazem> abre() const {
    registros::OpcoesDoArmazem o(arquivo ? std::filesystem::path(*arquivo) : armazemDoUsuario(false));
    if (chave) o.chave = *chave;
    return registros::Armazem::paraLer(o);
  }
};

std::string linhaDoRegistro(const registros::RegistroLido& l) {
  const auto& r = l.registro;
  std::string s = std::to_string(r.id) + "  " + r.instante + "  ";
  // Audit records show event, detail and user; weighings show port, net weight with its unit, and
  // reference.
  if (r.tipo == registros::kTipoAuditoria) s += "audit  " + r.evento + "  " + r.detalhe + "  " + r.usuario;
  else s += r.porta + "  " + r.liquido + " " + r.unidade + "  " + r.referencia;
  // The CHANGED marker is appended before visivel, so it goes through the same filtering as the
  // record's own text.
  if (!l.integro) s += std::string("  ") + _("[CHANGED: not to be used]");
  return platform::visivel(s);
}

class Verifica : public Comando {
 public:
  explicit Verifica(CLI::App& app) : nome_(nomeDoComando(app)) {
    descreve(app, _("gravex records verify [--store FILE [--key FILE] | --url URL] [--json]"),
             _("Checks the whole chain of records: every changed, deleted, inserted or\n"
               "reordered record is named by its id. Exit code 0 only when every record\n"
               "holds, 1 otherwise.\n"));
    arquivo_.acrescenta(app);
    servico_.acrescenta(app);
    opcaoJson(app, json_, _("the outcome as one JSON object"));
    palavras_.acrescenta(app);
  }
  void confere() override {
    palavras_.semMaisQue(nome_, 0);
    servico_.confere(nome_, false);
    // --store or --key together with --url would name two stores, so they are refused together.
    if (servico_.dada() && (arquivo_.arquivo || arquivo_.chave))
      throw UsoErrado(nome_, _("give either --url or --store, not both"));
  }
  int executa(const Saida& s) override {
    nlohmann::ordered_json j;
    if (servico_.dada()) {
      // The service verifies its own store; an empty body is sent.
      const auto r = pedeJson(servico_.endereco(), "/api/registros/verificacao", "");
      // Parsed without exceptions, so a body that is not JSON fails the object check below.
      j = nlohmann::ordered_json::parse(r.corpo, nullptr, false);
      if (r.status != 200 || !j.is_object() || !j.contains("valid")) {
        s.erros << "gravex: " << platform::visivel(erroDaResposta(r)) << '\n';
        return 1;
      }
    } else {
      j = registros::jsonDe(arquivo_.abre()->verifica());
    }
    // A missing "valid" counts as not holding, so the exit code is 1.
    const bool integro = j.value("valid", false);
    if (json_) {
      s.saida << platform::jsonVisivel(j.dump()) << '\n';
      // In JSON mode the object alone is the output, and the exit code still follows "valid".
      return integro ? 0 : 1;
    }
    if (j.value("wrong_key", false))
      s.saida << _("No record verifies with this key: the wrong key, or every record changed.") << '\n';
    int n = 0;
    for (const auto& a : j["findings"]) {
      // A store rebuilt with another key names every record: the first ones tell enough.
      if (++n > 100) {
        s.saida << platform::formata(_("... and %s more"), j["findings"].size() - 100) << '\n';
        break;
      }
      s.saida << platform::visivel(a.value("text", "")) << '\n';
    }
    if (integro)
      s.saida << platform::formata(_("%s records checked: the chain holds."), j.value("records", int64_t{0})) << '\n';
    else
      s.saida << platform::formata(_("%s records checked: the chain does NOT hold."), j.value("records", int64_t{0}))
              << '\n';
    return integro ? 0 : 1;
  }

 private:
  std::string nome_;
  OpcoesDoArquivo arquivo_;
  OpcoesDoServico servico_;
  bool json_ = false;
  Palavras palavras_;
};

class Mostra : public Comando {
 public:
  explicit Mostra(CLI::App& app) : nome_(nomeDoComando(app)) {
    descreve(app, _("gravex records show ID [--store FILE [--key FILE]]"),
             _("Prints the record ID as one JSON object, checked: \"valid\" is false, and the\n"
               "exit code 1, for a record that does not hold.\n"));
    arquivo_.acrescenta(app);
    palavras_.acrescenta(app);
  }
  void confere() override {
    palavras_.semMaisQue(nome_, 1);
    if (palavras_.lista.empty()) throw UsoErrado(nome_, _("give the record's id"));
    // An id below 1 or not a whole number is refused before the store is opened.
    const auto n = platform::inteiro(palavras_.lista.front(), 1);
    if (!n) throw UsoErrado(nome_, platform::formata(_("a record's id is a whole number, got '%s'"), palavras_.lista.front()));
    id_ = *n;
  }
  int executa(const Saida& s) override {
    // An empty result means the store has no record with this id.
    const auto l = arquivo_.abre()->le(id_);
    if (!l) {
      s.erros << "gravex: " << platform::formata(_("there is no record %s"), id_) << '\n';
      return 1;
    }
    // The record is printed even when it does not hold, and the exit code and the message on
    // standard error then say so.
    s.saida << platform::jsonVisivel(registros::jsonDe(l->registro, l->integro).dump()) << '\n';
    if (l->integro) return 0;
    s.erros << "gravex: " << platform::formata(_("record %s does not hold: it is not to be used"), id_) << '\n';
    return 1;
  }

 private:
  std::string nome_;
  OpcoesDoArquivo arquivo_;
  int64_t id_ = 0;
  Palavras palavras_;
};

// list and export: every record that passes the filters, checked alone.
class Lista : public Comando {
 public:
  Lista(CLI::App& app, bool exporta) : nome_(nomeDoComando(app)), exporta_(exporta) {
    if (exporta)
      descreve(app, _("gravex records export [--format csv|json] [--store FILE [--key FILE]]"),
               _("Writes every record: CSV with a header line, or a JSON array; each with\n"
                 "whether it holds (\"valid\"). Exit code 1 when one does not.\n"));
    else
      descreve(app,
               _("gravex records list [--since TIME] [--ref TEXT] [--port COMn] [--json]\n"
                 "                    [--store FILE [--key FILE]]"),
               _("One line for each record: id, time, port, net weight, reference; a record\n"
                 "that does not hold is marked CHANGED and the exit code is 1.\n"));
    if (exporta) {
      opcao(app, "--format", formato_, "csv|json", _("csv (default) or json"));
    } else {
      opcao(app, "--since", desde_, _("TIME"), _("records from TIME on (UTC, such as 2026-12-18 or\n2026-12-18T08:00)"));
      opcao(app, "--ref", referencia_, _("TEXT"), _("records whose reference is TEXT"));
      opcao(app, "--port", porta_, "COMn", _("weighings on that port"));
      opcaoJson(app, json_, _("one JSON object per record, one per line"));
    }
    arquivo_.acrescenta(app);
    palavras_.acrescenta(app);
  }
  void confere() override {
    palavras_.semMaisQue(nome_, 0);
    if (formato_ && *formato_ != "csv" && *formato_ != "json")
      throw UsoErrado(nome_, platform::formata(_("--format takes csv or json, got '%s'"), *formato_));
    // Only the shape is checked: ten or more characters with dashes at positions 4 and 7. The
    // filter below compares strings, so "2026-12-18" keeps a record stamped "2026-12-18T08:00".
    if (desde_ && (desde_->size() < 10 || (*desde_)[4] != '-' || (*desde_)[7] != '-'))
      throw UsoErrado(nome_, platform::formata(_("--since takes a UTC time such as 2026-12-18T08:00, got '%s'"),
                                               *desde_));
  }
  int executa(const Saida& s) override {
    // export defaults to CSV unless --format json; list follows --json.
    const bool json = exporta_ ? formato_.value_or("csv") == "json" : json_;
    int codigo = 0;
    bool primeiro = true;
    // Export writes its CSV header or the opening bracket before the first record, even when no
    // record passes.
    if (exporta_) s.saida << (json ? "[" : registros::cabecalhoCsv());
    arquivo_.abre()->percorre([&](const registros::RegistroLido& l) {
      const auto& r = l.registro;
      // Returning true moves on to the next record; a record that the filters drop does not affect
      // the exit code.
      if (desde_ && r.instante < *desde_) return true;
      if (referencia_ && r.referencia != *referencia_) return true;
      if (porta_ && r.porta != *porta_) return true;
      // Any record that passes the filters and does not hold makes the exit code 1, and the
      // listing goes on.
      if (!l.integro) codigo = 1;
      if (exporta_ && json) {
        // The first element follows the bracket on a new line, and each later one is preceded by a
        // comma and a newline.
        s.saida << (primeiro ? "\n" : ",\n") << registros::jsonDe(r, l.integro).dump();
      } else if (exporta_) {
        s.saida << registros::linhaCsv(r, l.integro);
      } else if (json) {
        s.saida << platform::jsonVisivel(registros::jsonDe(r, l.integro).dump()) << '\n';
      } else {
        s.saida << linhaDoRegistro(l) << '\n';
      }
      primeiro = false;
      return true;
    });
    // An export with no records gives "[]"; otherwise the array closes on a line of its own.
    if (exporta_ && json) s.saida << (primeiro ? "]\n" : "\n]\n");
    if (codigo) s.erros << "gravex: " << _("some records do not hold: run 'gravex records verify'") << '\n';
    return codigo;
  }

 private:
  std::string nome_;
  bool exporta_;
  std::optional<std::string> formato_, desde_, referencia_, porta_;
  bool json_ = false;
  OpcoesDoArquivo arquivo_;
  Palavras palavras_;
};

class ComandoRegistros : public Comando {
 public:
  explicit ComandoRegistros(CLI::App& app) : nome_(nomeDoComando(app)) {
    descreve(app,
             _("gravex records verify [--store FILE | --url URL]\n"
               "gravex records show ID\n"
               "gravex records list [--since TIME] [--ref TEXT] [--port COMn]\n"
               "gravex records export [--format csv|json]"),
             _("The weighings recorded by 'gravex weigh' and the service, each chained to\n"
               "the one before by a keyed digest, and the service's audit trail.\n"));
    // Registers the subcommand, builds its Comando on it, and keeps the pair so that confere and
    // executa can find the one that was parsed.
    const auto sub = [&](const char* nome, const char* resumo, auto cria) {
      auto* s = app.add_subcommand(nome, _(resumo));
      subcomandos_.emplace_back(s, cria(*s));
    };
    // N_ only marks the summary for translation; the _ call in sub translates it.
    sub("verify", N_("check the whole chain"), [](CLI::App& a) { return std::make_unique<Verifica>(a); });
    sub("show", N_("one record, checked"), [](CLI::App& a) { return std::make_unique<Mostra>(a); });
    sub("list", N_("the records, one a line"), [](CLI::App& a) { return std::make_unique<Lista>(a, false); });
    sub("export", N_("every record as CSV or JSON"), [](CLI::App& a) { return std::make_unique<Lista>(a, true); });
  }
  void confere() override {
    for (auto& [app, comando] : subcomandos_)
      if (app->parsed()) return comando->confere();
    // Reached when no subcommand was given at all.
    throw UsoErrado(nome_, _("say 'verify', 'show', 'list' or 'export'"));
  }
  int executa(const Saida& s) override {
    for (auto& [app, comando] : subcomandos_)
      if (app->parsed()) return comando->executa(s);
    // Returns 2 when no subcommand was parsed, a state confere has already rejected.
    return 2;
  }

 private:
  std::string nome_;
  std::vector<std::pair<CLI::App*, std::unique_ptr<Comando>>> subcomandos_;
};

}  // namespace

std::unique_ptr<Comando> criaRegistros(CLI::App& app) { return std::make_unique<ComandoRegistros>(app); }

}  // namespace cli
