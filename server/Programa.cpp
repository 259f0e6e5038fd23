#include "server/Programa.h"

#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/Arquivos.h"
#include "platform/Biblioteca.h"
#include "platform/Erros.h"
#include "platform/Traducao.h"
#include "server/Acesso.h"
#include "server/ArquivoDaPalavra.h"
#include "server/AuditoriaDoMapeamento.h"
#include "server/DiarioDasBalancas.h"
#include "server/Enderecos.h"
#include "server/LeitorDeBalanca.h"
#include "server/Leituras.h"
#include "server/MetricasDoServico.h"
#include "server/OpcoesServico.h"
#include "server/Pesagens.h"
#include "server/Porteiro.h"
#include "server/Publicacao.h"
#include "server/Recepcao.h"
#include "server/LogDeAcesso.h"
#include "server/Rotas.h"
#include "server/PalavraDeConfiguracao.h"
#include "server/Servidor.h"
#include "server/Tls.h"
#include "server/Wsdl.h"
#include "server/modbus/ServidorModbus.h"
#include "service/Configuracao.h"
#include "service/Leitura.h"

namespace server {
namespace {

void avisa(const std::string& texto) {
  std::istringstream linhas(texto);
  for (std::string linha; std::getline(linhas, linha);)
    if (!linha.empty()) std::cerr << _("gravex-service: warning: ") << linha << '\n';
}

// SIGINT and SIGTERM, blocked in every thread, are taken by one thread that
// exists before anything can block (the state file, the scale library): a
// signal before the server runs ends the program at once, afterwards it
// stops the server after the requests in progress. SIGHUP, blocked the same
// way, runs the reload handed in (the TLS files) and nothing else.
class Vigia {
 public:
  explicit Vigia(const sigset_t& sinais) : sinais_(sinais), fio_([this] { vigia(); }) {}
  ~Vigia() {
    {
      std::lock_guard trava(guarda_);
      fim_ = true;
    }
    pthread_kill(fio_.native_handle(), SIGTERM);
    fio_.join();
  }
  // What stops the serving (nothing: the program ends at once), and what
  // SIGHUP reloads.
  void servidor(std::function<void()> para, std::function<void()> recarga = {}) {
    std::lock_guard trava(guarda_);
    para_ = std::move(para);
    recarga_ = std::move(recarga);
  }

 private:
  void vigia() {
    int sinal = 0;
    for (;;) {
      sigwait(&sinais_, &sinal);
      if (sinal != SIGHUP) break;
      std::lock_guard trava(guarda_);
      if (fim_) return;
      if (recarga_) recarga_();
    }
    std::lock_guard trava(guarda_);
    if (fim_) return;
    // Never through std::cerr here: a log nobody reads must not keep the
    // signal from stopping us.
    escreveSemPrender(STDERR_FILENO, platform::formata(_("gravex-service: signal %s received, stopping\n"), sinal));
    if (para_) return para_();
    escreveSemPrender(STDERR_FILENO, _("gravex-service: stopped\n"));
    std::_Exit(0);
  }

  sigset_t sinais_;
  std::mutex guarda_;
  std::function<void()> para_;
  std::function<void()> recarga_;
  bool fim_ = false;
  std::thread fio_;
};

// One line without echo when standard input is a terminal; a plain line
// otherwise, so scripts and tests can pipe the password in.
std::optional<std::string> leSenha(const char* pergunta) {
  termios antes{};
  const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &antes) == 0;
  if (terminal) {
    std::cerr << pergunta << std::flush;
    termios calado = antes;
    calado.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    calado.c_lflag |= ECHONL;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &calado);
  }
  std::string senha;
  const bool lida = static_cast<bool>(std::getline(std::cin, senha));
  if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &antes);
  if (!lida) return std::nullopt;
  if (!senha.empty() && senha.back() == '\r') senha.pop_back();
  return senha;
}

int adicionaUsuario(const OpcoesServico& opcoes) {
  const auto senha = leSenha(_("Password: "));
  const auto repetida = senha ? leSenha(_("Password again: ")) : std::nullopt;
  if (!senha || !repetida) {
    std::cerr << _("gravex-service: the password was not given twice\n");
    return 1;
  }
  if (*senha != *repetida) {
    std::cerr << _("gravex-service: the passwords differ; nothing was written\n");
    return 1;
  }
  if (senha->empty()) {
    std::cerr << _("gravex-service: an empty password is refused\n");
    return 1;
  }
  try {
    gravaUsuario(opcoes.usuarios, {*opcoes.novoUsuario, hashDaSenha(*senha), opcoes.papel});
  } catch (const platform::Falha& e) {
    std::cerr << "gravex-service: " << e.what() << '\n';
    return 1;
  }
  std::cerr << _("gravex-service: user ") << *opcoes.novoUsuario << " (" << nomeDo(opcoes.papel)
            << _(") written to ") << opcoes.usuarios.string() << '\n';
  return 0;
}

int removeUsuarioDoArquivo(const OpcoesServico& opcoes) {
  try {
    if (!removeUsuario(opcoes.usuarios, *opcoes.usuarioRemovido)) {
      std::cerr << _("gravex-service: no user ") << *opcoes.usuarioRemovido << _(" in ") << opcoes.usuarios.string()
                << '\n';
      return 1;
    }
  } catch (const platform::Falha& e) {
    std::cerr << "gravex-service: " << e.what() << '\n';
    return 1;
  }
  std::cerr << _("gravex-service: user ") << *opcoes.usuarioRemovido << _(" removed from ") << opcoes.usuarios.string()
            << _("; a running service drops it at its next SIGHUP\n");
  return 0;
}

// What the mapping puts behind `porta`, for the log of the scales.
std::string dispositivoDaPorta(const std::string& porta) {
  const auto destino = gravexlib::resolve(*gravexlib::mapeamentoAtual(), porta);
  if (!destino) return {};
  return destino->simulada ? std::string(_("the simulated scale")) : destino->dispositivo;
}

namespace {

// Lines of the service's own log written at once: the scales' threads log
// their changes of state beside them, and a line is never split by one.
class LinhaDoServico {
 public:
  LinhaDoServico() = default;
  LinhaDoServico(const LinhaDoServico&) = delete;
  LinhaDoServico& operator=(const LinhaDoServico&) = delete;
  ~LinhaDoServico() { std::cerr << texto_.str() << std::flush; }
  template <class T>
  LinhaDoServico& operator<<(const T& valor) {
    texto_ << valor;
    return *this;
  }

 private:
  std::ostringstream texto_;
};

}  // namespace

int serve(const OpcoesServico& opcoes, Vigia& vigia, std::string_view versao) {
  // The broker's password file is checked before anything starts.
  AjustesPublicacao ajustesPublicacao;
  if (!opcoes.publica.empty()) {
    ajustesPublicacao.destino = *leDestinoMqtt(opcoes.publica);
    ajustesPublicacao.intervalo = opcoes.intervaloPublicacao;
    if (!opcoes.credenciaisPublicacao.empty())
      ajustesPublicacao.credenciais = leCredenciais(opcoes.credenciaisPublicacao);
    ajustesPublicacao.ca = opcoes.caPublicacao;
  }
  RegrasDeAcesso regras;
  if (!opcoes.usuarios.empty()) regras.usuarios = leUsuarios(opcoes.usuarios);
  regras.somenteLeitura = opcoes.somenteLeitura;
  regras.permitidas = opcoes.permitidas;
  const bool tls = !opcoes.certificado.empty();
  const ArquivosTls arquivosTls{opcoes.certificado, opcoes.chave};
  std::shared_ptr<boost::asio::ssl::context> tlsInicial;
  if (tls) tlsInicial = contextoTls(arquivosTls);

  PalavraDeConfiguracao palavra(opcoes.estado);
  BibliotecaDeBalancas biblioteca(opcoes.biblioteca, platform::diretorioDoPrograma());
  try {
    avisa(biblioteca.prepara());
  } catch (const platform::Falha& e) {
    // Several scales need it now, to know it can give each its instance.
    if (!opcoes.balancas.empty() || opcoes.modbus) throw;
    avisa(platform::formata(_("%s (each reading will try again)"), e.what()));
  }
  if (!opcoes.balancas.empty() && !biblioteca.temInstancias())
    throw platform::Falha(platform::formata(
        _("--scales: the scale library %s has no instance interface (GravexCriaBalanca), so it reads one scale at a "
          "time; serve the configured scale alone (without --scales), or use a libGravex.so that has it"),
        biblioteca.arquivo()));

  LimitesHttp limites = opcoes.limites;
  const modbus::OpcoesModbus padraoModbus;
  size_t conexoesModbus = opcoes.modbus ? padraoModbus.maxConexoes : 0;
  // Modbus's connections first: what the descriptor limit leaves is HTTP's,
  // one at least; under a limit too low for both, Modbus's cap comes down
  // as well, so neither server waits on a descriptor that never comes.
  {
    const size_t cabem = conexoesNoLimiteDeDescritores(limites.maxConexoes + conexoesModbus);
    conexoesModbus = std::min(conexoesModbus, cabem > 1 ? cabem - 1 : 1);
    limites.maxConexoes = cabem > conexoesModbus ? std::min(limites.maxConexoes, cabem - conexoesModbus) : 1;
  }
  auto acesso = std::make_shared<Acesso>(std::move(regras));
  Porteiro porteiro(acesso);
  // What the service counts, fed by the readings, the routes and the
  // transport.
  Metricas metricas(familiasDoServico());

  // The one owner of the readings, each scale on its own thread and its
  // own reader: several scales (Modbus alone reads the configured one that
  // way), and the scale of the port the configuration word names, made
  // when first asked for unless one of those reads it. Every reading takes
  // the word's model and mode.
  // A line when a scale comes, goes or garbles; made first, ended last.
  DiarioDasBalancas diario([](std::string_view linha) { escreveSemPrender(STDERR_FILENO, linha); },
                           dispositivoDaPorta);
  Leituras leituras(metricas);
  leituras.observa([&diario](const LeituraTomada& l) { diario.anota(l); });
  const auto fonteDa = [&palavra, &biblioteca](const std::string& porta) {
    return fonteDe(biblioteca.leitorNovo(), porta, [&palavra] {
      const auto c = palavra.campos();
      return std::pair{c.modelo, c.modo};
    });
  };
  if (!opcoes.balancas.empty() || opcoes.modbus) {
    const int configurada = palavra.campos().porta + 1;
    const auto portas = opcoes.balancas.empty()
                            ? std::vector<int>{configurada}
                            : portasPedidas(opcoes.balancas, *gravexlib::mapeamentoAtual(), configurada);
    std::string nomes;
    for (const int p : portas) {
      leituras.adicionaPorta(p, fonteDa(platform::nomeDaPorta(p - 1)), limites.intervaloEventos);
      nomes += (nomes.empty() ? "COM" : ", COM") + std::to_string(p);
    }
    LinhaDoServico() << _("gravex-service: reading ") << nomes << _(" every ") << limites.intervaloEventos.count()
                     << " ms\n";
  }
  // The weighings and the audit trail, beside the state file.
  Pesagens pesagens(registros::OpcoesDoArmazem(opcoes.estado.parent_path() / "registros.db"), leituras, metricas);
  AuditoriaDoMapeamento auditoriaDoMapeamento(pesagens);
  std::optional<modbus::ServidorModbus> servidorModbus;
  if (opcoes.modbus) {
    modbus::OpcoesModbus o;
    o.endereco = *opcoes.modbus;
    o.maxConexoes = conexoesModbus;
    // Tare and zero change the scale: never on a read-only service, and
    // beside users only from the addresses named.
    const auto comandos = comandosModbus(opcoes);
    o.comandos = comandos.ligados;
    if (!comandos.de.empty())
      o.comandaDe = [de = comandos.de](const boost::asio::ip::address& endereco) {
        return std::any_of(de.begin(), de.end(), [&](const Rede& r) { return r.contem(endereco); });
      };
    o.ocioso = limites.prazoOcioso;
    o.pedido = limites.prazo;
    o.admite = [acesso](const boost::asio::ip::address& endereco) { return acesso->admite(endereco); };
    o.avisa = [](std::string_view linha) { escreveSemPrender(STDERR_FILENO, linha); };
    // A PLC's tare and zero, as the page's, in the audit trail by its address.
    o.audita = [&pesagens](modbus::Comando qual, int porta, const boost::asio::ip::address& cliente) {
      pesagens.audita(qual == modbus::Comando::Tara ? "tare" : "zero", "COM" + std::to_string(porta),
                      "modbus " + cliente.to_string());
    };
    servidorModbus.emplace(o, leituras);
    const auto onde = servidorModbus->endereco();
    LinhaDoServico() << _("gravex-service: Modbus TCP on ")
              << (onde.address().is_v6() ? "[" + onde.address().to_string() + "]" : onde.address().to_string()) << ':'
              << onde.port() << '\n'
              << comandos.linha;
  }
  leituras.configurada([&palavra] { return palavra.porta(); }, fonteDa);
  std::unique_ptr<ServidorHttp> servidor;
  ContextoDasRotas contexto{palavra,
                            porteiro,
                            leituras,
                            metricas,
                            [&servidor] { return servidor->conexoes(); },
                            [&servidor] { return servidor->linhasPerdidas(); },
                            std::string(versao),
                            opcoes.metricasPublicas,
                            limites.intervaloEventos,
                            NomesDoServico::daMaquina(opcoes.host, opcoes.nomesDoServidor),
                            leituras.portas().empty() ? nullptr : &leituras,
                            servidorModbus ? servidorModbus->contagemCompartilhada() : nullptr,
                            &pesagens};
  Rotas rotas = rotasDoServico(contexto);
  servidor = std::make_unique<ServidorHttp>(
      rotas, limites, [acesso](const boost::asio::ip::address& endereco) { return acesso->admite(endereco); });
  if (tls) servidor->usaTls(tlsInicial);
  const int porta = servidor->liga(opcoes.host, opcoes.porta);
  // The first line on standard output is the endpoint, for whoever started
  // us; on a wildcard address, one line for each address of the machine.
  std::string primeira;
  for (const auto& host : hospedeirosParaClientes(opcoes.host)) {
    const std::string base = (tls ? "https://" : "http://") + host + ":" + std::to_string(porta);
    if (primeira.empty()) primeira = base;
    std::cout << base << kCaminhoSoap << '\n';
  }
  std::cout.flush();
  LinhaDoServico() << _("gravex-service: WSDL at ") << primeira << kCaminhoWsdl << _("; configuration ")
            << palavra.configuracao() << _(" in ") << opcoes.estado.string() << '\n'
            << platform::formata(_("gravex-service: live page at %s/"), primeira) << '\n';

  // Made after the port is bound (a busy port ends us before any broker
  // sees us) and ended before the server.
  std::optional<Publicador> publicador;
  std::vector<uint64_t> inscricoesPublicacao;
  if (!opcoes.publica.empty()) {
    publicador.emplace(std::move(ajustesPublicacao), metricas, leituras);
    publicador->inicia();
    // Each scale on a topic of its own, TOPIC/COM1... (or its name), as it is read.
    if (!opcoes.balancas.empty())
      for (const int p : leituras.portas())
        inscricoesPublicacao.push_back(leituras.inscreve(
            limites.intervaloEventos,
            [publicador = &*publicador, porNome = opcoes.publicaPorNome](std::shared_ptr<const LeituraTomada> l) {
              publicador->publicaEm(subtopicoDaBalanca(l->porta, l->nome, porNome),
                                    service::textoDaLeitura(formaComum(*l)));
            },
            "COM" + std::to_string(p)));
    LinhaDoServico() << _("gravex-service: publishing to ") << opcoes.publica << _(" every ")
              << opcoes.intervaloPublicacao.count() << " ms\n";
  }

  const std::filesystem::path arquivoDeUsuarios = opcoes.usuarios;
  vigia.servidor([&servidor] { servidor->para(); }, [&servidor, &pesagens, tls, arquivosTls, acesso, arquivoDeUsuarios] {
    // A broken users file leaves the users there were.
    if (!arquivoDeUsuarios.empty()) {
      try {
        acesso->recarrega(arquivoDeUsuarios);
        // The users as they are now, in the audit trail.
        std::string lista;
        for (const auto& u : leUsuarios(arquivoDeUsuarios))
          lista += (lista.empty() ? "" : ", ") + u.nome + " (" + std::string(nomeDo(u.papel)) + ")";
        pesagens.audita("users", platform::formata(_("users read again from %s: %s"), arquivoDeUsuarios.string(), lista),
                        "");
        LinhaDoServico() << _("gravex-service: users read again from ") << arquivoDeUsuarios.string() << '\n';
      } catch (const std::exception& e) {
        LinhaDoServico() << _("gravex-service: users kept: ") << e.what() << '\n';
      }
    }
    if (!tls) return;
    // A bad new pair leaves the old one serving.
    try {
      servidor->usaTls(contextoTls(arquivosTls));
      escreveSemPrender(STDERR_FILENO,
                        platform::formata(_("gravex-service: certificate read again from %s\n"), arquivosTls.certificado.string()));
    } catch (const std::exception& e) {
      escreveSemPrender(STDERR_FILENO, platform::formata(_("gravex-service: certificate kept: %s\n"), e.what()));
    }
  });
  servidor->escuta();
  // No request waits for a reading now. The readings end first, so none
  // is handed to the publisher as it leaves the broker.
  leituras.para();
  for (const uint64_t inscricao : inscricoesPublicacao) leituras.cancela(inscricao);
  publicador.reset();
  servidorModbus.reset();
  vigia.servidor(nullptr);
  escreveSemPrender(STDERR_FILENO, _("gravex-service: stopped\n"));
  return 0;
}

}  // namespace


int executaServico(int argc, char** argv, std::string_view versao) {
  platform::iniciaTraducao();
  OpcoesServico opcoes;
  try {
    opcoes = leOpcoesServico(argc, argv);
  } catch (const ErroDeUsoDoServico& e) {
    LinhaDoServico() << "gravex-service: " << e.what() << _("\ntry 'gravex-service --help'\n");
    return 2;
  }
  if (opcoes.ajuda) {
    std::cout << _(kUsoServico);
    return 0;
  }
  if (opcoes.versao) {
    std::cout << "gravex-service " << versao << "\n";
    return 0;
  }
  if (opcoes.novoUsuario) return adicionaUsuario(opcoes);
  if (opcoes.usuarioRemovido) return removeUsuarioDoArquivo(opcoes);
  if (const auto porque = senhasExpostas(opcoes)) {
    LinhaDoServico() << "gravex-service: " << *porque << '\n';
    return 2;
  }
  if (opcoes.estado.empty()) opcoes.estado = arquivoDaPalavraPadrao();
  if (opcoes.estado.empty()) {
    LinhaDoServico() << _("gravex-service: neither HOME nor XDG_STATE_HOME is set; give the state file with --state\n");
    return 1;
  }

  signal(SIGPIPE, SIG_IGN);
  // A shell starts background jobs with SIGINT ignored, and an ignored signal
  // never reaches sigwait: take both back so either one always stops us.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  sigset_t sinais;
  sigemptyset(&sinais);
  sigaddset(&sinais, SIGINT);
  sigaddset(&sinais, SIGTERM);
  sigaddset(&sinais, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &sinais, nullptr);
  Vigia vigia(sinais);

  try {
    return serve(opcoes, vigia, versao);
  } catch (const std::exception& e) {
    LinhaDoServico() << "gravex-service: " << e.what() << '\n';
    return 1;
  }
}

}  // namespace server
