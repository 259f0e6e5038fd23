// gravex-service: the scale behind libGravex.so as the remote scale service.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <iostream>
#include <sstream>
#include <thread>

#include "ArquivoEstado.h"
#include "Biblioteca.h"
#include "Erros.h"
#include "Opcoes.h"
#include "Servidor.h"
#include "Wsdl.h"

namespace {

void avisa(const std::string& texto) {
  std::istringstream linhas(texto);
  for (std::string linha; std::getline(linhas, linha);)
    if (!linha.empty()) std::cerr << "gravex-service: aviso: " << linha << '\n';
}

int serve(const servidor::OpcoesServico& opcoes, const sigset_t& sinais) {
  servidor::ServicoBalanca servico({opcoes.estado, opcoes.biblioteca, plataforma::diretorioDoPrograma()});
  try {
    avisa(servico.preparaBalanca());
  } catch (const plataforma::Falha& e) {
    avisa(std::string(e.what()) + " (cada leitura tentará de novo)");
  }

  servidor::LimitesHttp limites;
  limites.prazo = opcoes.prazo;
  servidor::ServidorBalanca servidor(servico, limites);
  const int porta = servidor.liga(opcoes.host, opcoes.porta);
  const bool ipv6 = opcoes.host.find(':') != std::string::npos;
  const std::string base =
      "http://" + (ipv6 ? "[" + opcoes.host + "]" : opcoes.host) + ":" + std::to_string(porta);
  // The first line on standard output is the endpoint, for whoever started us.
  std::cout << base << servidor::kCaminhoSoap << std::endl;
  std::cerr << "gravex-service: WSDL em " << base << servidor::kCaminhoWsdl << "; configuração "
            << servico.configuracao() << " em " << opcoes.estado.string() << '\n';

  // SIGINT and SIGTERM are taken by this thread alone (all others block them)
  // and stop the server from outside its workers.
  std::atomic<bool> terminou{false};
  std::thread vigia([&] {
    int sinal = 0;
    sigwait(&sinais, &sinal);
    if (terminou) return;
    std::cerr << "gravex-service: sinal " << sinal << " recebido, encerrando\n";
    // A signal that comes before the server is listening must still stop it.
    while (!terminou) {
      servidor.para();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const bool serviu = servidor.escuta();
  terminou = true;
  pthread_kill(vigia.native_handle(), SIGTERM);
  vigia.join();
  if (!serviu) {
    std::cerr << "gravex-service: não foi possível atender em " << base << '\n';
    return 1;
  }
  std::cerr << "gravex-service: encerrado\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  servidor::OpcoesServico opcoes;
  try {
    opcoes = servidor::leOpcoesServico(argc, argv);
  } catch (const servidor::ErroDeUso& e) {
    std::cerr << "gravex-service: " << e.what() << "\n\n" << servidor::kUsoServico;
    return 2;
  }
  if (opcoes.ajuda) {
    std::cout << servidor::kUsoServico;
    return 0;
  }
  if (opcoes.estado.empty()) opcoes.estado = servidor::arquivoEstadoPadrao();
  if (opcoes.estado.empty()) {
    std::cerr << "gravex-service: sem HOME nem XDG_STATE_HOME; indique o arquivo de estado com --state\n";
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

  try {
    return serve(opcoes, sinais);
  } catch (const std::exception& e) {
    std::cerr << "gravex-service: " << e.what() << '\n';
    return 1;
  }
}
