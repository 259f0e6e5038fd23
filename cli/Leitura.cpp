// gravex read: the weight, Local through libGravex.so or Remote through the
// service; once, N times or until interrupted; as text or JSON; with
// --stable, the first stable weight.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <thread>

#include "cli/Comando.h"
#include "cli/LeituraEstavel.h"
#include "cli/Opcoes.h"
#include "cli/Servico.h"
#include "gravexlib/Mapeamento.h"
#include "gravexlib/protocolos/Leitura.h"
#include "platform/LeituraLocal.h"
#include "platform/Texto.h"
#include "platform/Texto8Bits.h"
#include "platform/Traducao.h"
#include "platform/Visivel.h"
#include "service/Leitura.h"
#include "service/TransporteHttp.h"

namespace cli {

namespace {

// The weight in the unit it came in, from the typed reading or else the
// first number of the text; none when there is neither.
std::optional<double> valorDe(const std::optional<GravexLeituraTipada>& tipada, const std::string& texto) {
  if (tipada) {
    if (!tipada->temValor) return std::nullopt;
    return static_cast<double>(tipada->valor) / std::pow(10.0, tipada->casas);
  }
  const auto d = protocolos::primeiroDecimal(texto);
  if (!d) return std::nullopt;
  return static_cast<double>(d->numero) / std::pow(10.0, d->casas);
}

// The weight as a person reads it: the state's words of a protocol's text
// (not of a text as the scale sent it) in the user's language.
std::string pesoParaPessoas(const UmaLeitura& l) {
  const std::string utf8 = platform::paraUtf8(l.peso);
  if (!l.tipada) return utf8;
  return protocolos::textoNoIdioma(utf8, static_cast<protocolos::Estado>(l.tipada->estado));
}

}  // namespace

UmaLeitura leEstavel(const Estavel& e, platform::BalancaLocal& balanca, const std::string& porta, int32_t modelo,
                     int32_t modo,
                     const std::function<void(const std::string&, const std::optional<GravexLeituraTipada>&)>& aoLer) {
  using Relogio = std::chrono::steady_clock;
  const auto prazo = Relogio::now() + std::chrono::milliseconds(e.timeoutMs);
  balanca.abrePorta(porta, modelo, modo);
  std::optional<double> referencia;
  Relogio::time_point desde{};
  std::string ultima, falha;
  while (Relogio::now() < prazo) {
    const std::string peso = balanca.lePorta();
    const auto tipada = balanca.leituraTipada();
    if (aoLer) aoLer(peso, tipada);
    if (peso.empty()) {
      falha = balanca.motivo();
      referencia.reset();
      continue;
    }
    ultima = peso;
    const bool valida = !tipada || tipada->estado == GRAVEX_ESTADO_OK || tipada->estado == GRAVEX_ESTADO_NEGATIVO;
    if (tipada && tipada->estavel == 1 && valida) {
      balanca.fechaPorta();
      return {peso, "", tipada};
    }
    // The scale says it moves, or is out of range: wait on.
    if ((tipada && tipada->estavel == 0) || !valida) {
      referencia.reset();
      continue;
    }
    const auto valor = valorDe(tipada, peso);
    const auto agora = Relogio::now();
    if (!valor || !referencia || std::fabs(*valor - *referencia) > e.dentro + 1e-12) {
      referencia = valor;
      desde = agora;
    } else if (agora - desde >= std::chrono::milliseconds(e.porMs)) {
      balanca.fechaPorta();
      return {peso, "", tipada};
    }
  }
  balanca.fechaPorta();
  std::string porque = _("no stable weight from ") + porta + _(" within ") + std::to_string(e.timeoutMs) + _(" ms");
  if (!ultima.empty()) porque += _(" (last: ") + ultima + ")";
  else if (!falha.empty()) porque += ": " + falha;
  return {"", porque, {}};
}

namespace {

class ComandoLeitura : public Comando {
 public:
  explicit ComandoLeitura(CLI::App& app) : nome_(nomeDoComando(app)) {
    descreve(app,
             _("gravex read [--port COMn] [--model N] [--mode N] [--library FILE]\n"
               "            [--repeat N] [--interval MS] [--json]\n"
               "            [--stable [--within G] [--for MS] [--timeout MS]]\n"
               "gravex read --url URL [--user NAME [--password-file FILE]]\n"
               "            [--repeat N] [--interval MS] [--json]"),
             _("Prints the weight exactly as the scale gave it, followed by a line end\n"
               "(control characters shown escaped on a terminal). No weight within the\n"
               "scale's wait is a failure: the reason on standard error, exit code 1.\n"));
    balanca_.acrescenta(app, 0);
    app.add_flag("--stable", estavel_.pedida,
                 _("read until the scale says its weight is stable; where\n"
                   "its protocol cannot tell, until readings stay within\n"
                   "--within G (default 0) for --for MS (default 1000);\n"
                   "no longer than --timeout MS (default 10000)"))
        ->group(grupoLocal());
    opcao(app, "--within", dentro_, "G", _("with --stable: the weight difference that counts as\nstill"),
          grupoLocal());
    opcao(app, "--for", por_, "MS", _("with --stable: how long readings stay within it"), grupoLocal());
    opcao(app, "--timeout", timeout_, "MS", _("with --stable: the longest wait"), grupoLocal());
    servico_.acrescenta(app);
    opcao(app, "--repeat", repeticoes_, "N", _("read N times (0: until interrupted; default 1)"));
    opcao(app, "--interval", intervalo_, "MS", _("wait between readings (default 1000)"));
    opcaoJson(app, json_, _("one JSON object per reading, one per line"));
    palavras_.acrescenta(app);
  }

  void confere() override {
    palavras_.semMaisQue(nome_, 0);
    local_ = balanca_.confere(nome_, 0);
    if (servico_.url && servico_.url->empty()) throw UsoErrado(nome_, _("--url needs a URL"));
    if (servico_.dada() && balanca_.algumaDada())
      throw UsoErrado(nome_, _("--url reads with the service's own configuration: leave out --port, "
                               "--model, --mode and --library (see 'gravex config set')"));
    servico_.confere(nome_, false);
    if (repeticoes_) {
      const auto n = platform::inteiro(*repeticoes_, 0, INT64_MAX);
      if (!n)
        throw UsoErrado(nome_, platform::formata(_("--repeat takes a count (0: until interrupted), got '%s'"),
                                                 *repeticoes_));
      repeticoesN_ = *n;
    }
    if (intervalo_) {
      const auto n = platform::inteiro(*intervalo_, 0, 24LL * 3600 * 1000);
      if (!n) throw UsoErrado(nome_, platform::formata(_("--interval takes milliseconds, got '%s'"), *intervalo_));
      intervaloMs_ = *n;
    }
    if ((dentro_ || por_ || timeout_) && !estavel_.pedida)
      throw UsoErrado(nome_, _("--within, --for and --timeout go with --stable"));
    if (dentro_) {
      char* fim = nullptr;
      estavel_.dentro = std::strtod(dentro_->c_str(), &fim);
      if (dentro_->empty() || *fim || !(estavel_.dentro >= 0 && estavel_.dentro < 1e9))
        throw UsoErrado(nome_, _("--within takes a weight difference such as 0.005, got '") + *dentro_ + "'");
    }
    if (por_) {
      const auto n = platform::inteiro(*por_, 0, 3600 * 1000);
      if (!n) throw UsoErrado(nome_, _("--for takes milliseconds, got '") + *por_ + "'");
      estavel_.porMs = *n;
    }
    if (timeout_) {
      const auto n = platform::inteiro(*timeout_, 1, 3600 * 1000);
      if (!n) throw UsoErrado(nome_, _("--timeout takes milliseconds, got '") + *timeout_ + "'");
      estavel_.timeoutMs = *n;
    }
    if (estavel_.pedida && servico_.dada()) throw UsoErrado(nome_, _("--stable reads a Local scale: leave out --url"));
  }

  int executa(const Saida& s) override;

 private:
  UmaLeitura leUma(const Saida& s);
  std::string objeto(const UmaLeitura& l, bool abortada = false) const;

  std::string nome_;
  OpcoesDaBalanca balanca_;
  OpcoesDaBalanca::Valores local_;
  OpcoesDoServico servico_;
  std::optional<std::string> repeticoes_, intervalo_, dentro_, por_, timeout_;
  Estavel estavel_;
  int64_t repeticoesN_ = 1;  // 0: until interrupted
  int64_t intervaloMs_ = 1000;
  bool json_ = false;
  Palavras palavras_;

  std::string url_;  // with the password of --user, once asked
  std::unique_ptr<ConexaoAoServico> conexao_;
  bool avisou_ = false;
};

// A Local reading binds the library and releases it again, as the tester
// does: nothing of the library is kept between readings.
UmaLeitura ComandoLeitura::leUma(const Saida& s) {
  if (servico_.dada()) {
    if (!conexao_) conexao_ = std::make_unique<ConexaoAoServico>(url_);
    UmaLeitura l{conexao_->balanca->Gravex(), "", {}};
    if (l.peso.empty()) l.falha = platform::formata(_("the service at %s gave no weight"), service::urlSemSenha(url_));
    return l;
  }
  auto balanca = platform::BalancaLocal::vincula(local_.biblioteca, s.diretorioPrograma);
  if (!avisou_) {
    avisa(s.erros, balanca.avisos());
    avisou_ = true;
  }
  if (estavel_.pedida) return leEstavel(estavel_, balanca, local_.porta, local_.modelo, local_.modo);
  UmaLeitura l{balanca.le(local_.porta, local_.modelo, local_.modo, platform::OrdemDaLeitura::Conferida), "", {}};
  l.tipada = balanca.leituraTipada();
  if (l.peso.empty()) {
    l.falha = balanca.motivo();
    if (l.falha.empty()) l.falha = platform::formata(_("no answer from %s"), local_.porta);
  }
  return l;
}

// The reading in the shape every program shares (service/Leitura.h), Local
// and Remote alike; null where a field does not apply.
std::string ComandoLeitura::objeto(const UmaLeitura& l, bool abortada) const {
  service::Leitura o;
  if (l.falha.empty()) o.peso = platform::paraUtf8(l.peso);
  else o.erro = platform::paraUtf8(l.falha);
  if (servico_.dada()) {
    o.url = platform::paraUtf8(service::urlSemSenha(url_));
  } else {
    o.porta = platform::paraUtf8(local_.porta);
    o.modelo = local_.modelo;
    o.modo = local_.modo;
    const auto [nome, lugar] = gravexlib::nomeDaBalanca(local_.porta);
    if (!nome.empty()) o.nome = nome;
    if (!lugar.empty()) o.lugar = lugar;
  }
  o.instante = platform::instanteUtc(std::chrono::system_clock::now(), true);
  o.desfecho = abortada ? "failed" : l.falha.empty() ? "weight" : "empty";
  if (l.tipada) service::preencheTipada(o, *l.tipada);
  return service::textoDaLeitura(o) + "\n";
}

int ComandoLeitura::executa(const Saida& s) {
  url_ = servico_.endereco();
  int codigo = 0;
  for (int64_t i = 0; repeticoesN_ == 0 || i < repeticoesN_; ++i) {
    if (i > 0 && intervaloMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(intervaloMs_));
    UmaLeitura l;
    try {
      l = leUma(s);
    } catch (const std::exception& e) {
      // The reading cannot go on; with --json its reason is one more object.
      if (json_) s.saida << objeto({"", *e.what() ? e.what() : _("operation aborted"), {}}, true);
      throw;
    }
    if (json_) {
      s.saida << objeto(l);
    } else if (l.falha.empty()) {
      // A pipe gets the weight byte for byte; a terminal is not to obey it,
      // and shows its characters by the 8-bit text rule.
      // The state's words, where the protocol made them, in the user's language.
      const std::string pessoas = pesoParaPessoas(l);
      s.saida << (s.terminal ? platform::visivel(pessoas) : pessoas == platform::paraUtf8(l.peso) ? l.peso : pessoas)
              << '\n';
    }
    s.saida.flush();
    // No weight within the wait: a failure, but a repeated reading goes on.
    if (!l.falha.empty()) {
      s.erros << "gravex: " << platform::visivel(l.falha) << '\n';
      codigo = 1;
    }
  }
  return codigo;
}

}  // namespace

std::unique_ptr<Comando> criaLeitura(CLI::App& app) { return std::make_unique<ComandoLeitura>(app); }

}  // namespace cli
