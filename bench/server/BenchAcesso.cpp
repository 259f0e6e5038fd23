// The cost of one Basic check: a first request on a connection (yescrypt of
// the password) beside a later one whose credentials the connection already
// proved. Usage: bench_acesso [rounds]   (default 20 checks, 200,000 cached)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "server/Acesso.h"

int main(int argc, char** argv) {
  using namespace server;
  using Relogio = std::chrono::steady_clock;
  const int voltas = argc > 1 ? std::atoi(argv[1]) : 20;
  RegrasDeAcesso regras;
  regras.usuarios = std::vector<Usuario>{{"tecnico", hashDaSenha("senha"), Papel::Leitor}};
  Acesso acesso(regras);
  const std::string autorizacao = "Basic dGVjbmljbzpzZW5oYQ==";  // tecnico:senha
  const PedidoDeAcesso pedido{"/scripts/merak.exe/soap/IBalanca", "POST", OperacaoSoap::LeConfiguracao,
                              autorizacao, "127.0.0.1"};

  auto inicio = Relogio::now();
  for (int i = 0; i < voltas; ++i) {
    MemoriaDeCredenciais nova;
    if (acesso.decide(pedido, nova).veredito != Veredito::Permite) return 1;
  }
  const double novaUs = std::chrono::duration<double, std::micro>(Relogio::now() - inicio).count() / voltas;

  MemoriaDeCredenciais conexao;
  acesso.decide(pedido, conexao);
  const int lembradas = voltas * 10000;
  inicio = Relogio::now();
  for (int i = 0; i < lembradas; ++i)
    if (acesso.decide(pedido, conexao).veredito != Veredito::Permite) return 1;
  const double lembradaUs = std::chrono::duration<double, std::micro>(Relogio::now() - inicio).count() / lembradas;

  std::printf("Basic check, yescrypt (new connection): %10.1f us\n", novaUs);
  std::printf("Basic check, proven on the connection:  %10.3f us\n", lembradaUs);
  std::printf("ratio:                                  %10.0fx\n", novaUs / lembradaUs);
}
