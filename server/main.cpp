// gravex-service: the scale behind libGravex.so as the remote scale service.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/Biblioteca.h"
#include "platform/Erros.h"
#include "platform/Traducao.h"
#include "server/ArquivoEstado.h"
#include "server/Enderecos.h"
#include "server/Opcoes.h"
#include "server/Publicacao.h"
#include "server/Servidor.h"
#include "server/Wsdl.h"

namespace {

void avisa(const std::string& texto) {
  std::istringstream linhas(texto);
  for (std::string linha; std::getline(linhas, linha);)
    if (!linha.empty()) std::cerr << _("gravex-service: warning: ") << linha << '\n';
}

// SIGINT and SIGTERM, blocked in every thread, are taken by one thread that
// exists before anything can block (the state file, the scale library): a
// signal before the server runs ends the program at once, afterwards it
// stops the server after the requests in progress.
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
  void servidor(servidor::ServidorBalanca* alvo) {
    std::lock_guard trava(guarda_);
    alvo_ = alvo;
  }

 private:
  void vigia() {
    int sinal = 0;
    sigwait(&sinais_, &sinal);
    std::lock_guard trava(guarda_);
    if (fim_) return;
    std::cerr << _("gravex-service: signal ") << sinal << _(" received, stopping\n");
    if (alvo_) return alvo_->para();
    std::cerr << _("gravex-service: stopped\n");
    std::_Exit(0);
  }

  sigset_t sinais_;
  std::mutex guarda_;
  servidor::ServidorBalanca* alvo_ = nullptr;
  bool fim_ = false;
  std::thread fio_;
};

// Every connection is a descriptor: allow as many as the caps let in.
void descritoresPara(size_t conexoes) {
  rlimit limite{};
  if (getrlimit(RLIMIT_NOFILE, &limite) != 0) return;
  const rlim_t desejado = std::min<rlim_t>(limite.rlim_max, conexoes + 64);
  if (limite.rlim_cur < desejado) {
    limite.rlim_cur = desejado;
    setrlimit(RLIMIT_NOFILE, &limite);
  }
}

int serve(const servidor::OpcoesServico& opcoes, Vigia& vigia) {
  // The broker's password file is checked before anything starts.
  servidor::AjustesPublicacao ajustesPublicacao;
  if (!opcoes.publica.empty()) {
    ajustesPublicacao.destino = *servidor::leDestinoMqtt(opcoes.publica);
    ajustesPublicacao.intervalo = opcoes.intervaloPublicacao;
    if (!opcoes.credenciaisPublicacao.empty())
      ajustesPublicacao.credenciais = servidor::leCredenciais(opcoes.credenciaisPublicacao);
    ajustesPublicacao.ca = opcoes.caPublicacao;
  }
  servidor::ServicoBalanca servico({opcoes.estado, opcoes.biblioteca, plataforma::diretorioDoPrograma()});
  try {
    avisa(servico.preparaBalanca());
  } catch (const plataforma::Falha& e) {
    avisa(std::string(e.what()) + _(" (each reading will try again)"));
  }

  servidor::LimitesHttp limites;
  limites.prazo = opcoes.prazo;
  limites.prazoOcioso = opcoes.prazoOcioso;
  limites.maiorCabecalho = opcoes.maiorCabecalho;
  limites.maisCampos = opcoes.maisCampos;
  limites.maiorPedido = opcoes.maiorPedido;
  limites.maxConexoes = opcoes.maxConexoes;
  limites.maxConexoesPorCliente = opcoes.maxConexoesPorCliente;
  limites.intervaloEventos = opcoes.intervalo;
  descritoresPara(limites.maxConexoes);
  servidor::ServidorBalanca servidor(servico, limites);
  servidor.ajustaMetricas(GRAVEX_VERSAO, opcoes.metricasPublicas);
  const int porta = servidor.liga(opcoes.host, opcoes.porta);
  // The first line on standard output is the endpoint, for whoever started
  // us; on a wildcard address, one line for each address of the machine.
  std::string primeira;
  for (const auto& host : servidor::hospedeirosParaClientes(opcoes.host)) {
    const std::string base = "http://" + host + ":" + std::to_string(porta);
    if (primeira.empty()) primeira = base;
    std::cout << base << servidor::kCaminhoSoap << '\n';
  }
  std::cout.flush();
  std::cerr << _("gravex-service: WSDL at ") << primeira << servidor::kCaminhoWsdl << _("; configuration ")
            << servico.configuracao() << _(" in ") << opcoes.estado.string() << '\n';

  // Made after the port is bound (a busy port ends us before any broker
  // sees us) and ended before the server.
  std::optional<servidor::Publicador> publicador;
  if (!opcoes.publica.empty()) {
    publicador.emplace(std::move(ajustesPublicacao), servico, servidor.filaDeLeituras());
    publicador->inicia();
    std::cerr << "gravex-service: publicando em " << opcoes.publica << " a cada "
              << opcoes.intervaloPublicacao.count() << " ms\n";
  }

  vigia.servidor(&servidor);
  servidor.escuta();
  publicador.reset();
  vigia.servidor(nullptr);
  std::cerr << _("gravex-service: stopped\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  plataforma::iniciaTraducao();
  servidor::OpcoesServico opcoes;
  try {
    opcoes = servidor::leOpcoesServico(argc, argv);
  } catch (const servidor::ErroDeUso& e) {
    std::cerr << "gravex-service: " << e.what() << _("\ntry 'gravex-service --help'\n");
    return 2;
  }
  if (opcoes.ajuda) {
    std::cout << _(servidor::kUsoServico);
    return 0;
  }
  if (opcoes.versao) {
    std::cout << "gravex-service " GRAVEX_VERSAO "\n";
    return 0;
  }
  if (opcoes.estado.empty()) opcoes.estado = servidor::arquivoEstadoPadrao();
  if (opcoes.estado.empty()) {
    std::cerr << _("gravex-service: neither HOME nor XDG_STATE_HOME is set; give the state file with --state\n");
    return 1;
  }

  signal(SIGPIPE, SIG_IGN);
  // A shell starts background jobs with SIGINT ignored, and an ignored signal
  // never reaches sigwait: take both back so either one always stops us.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  sigset_t sinais;
  sigemptyset(&sinais);
  sigaddset(&sinais, SIGINT);
  sigaddset(&sinais, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &sinais, nullptr);
  Vigia vigia(sinais);

  try {
    return serve(opcoes, vigia);
  } catch (const std::exception& e) {
    std::cerr << "gravex-service: " << e.what() << '\n';
    return 1;
  }
}
