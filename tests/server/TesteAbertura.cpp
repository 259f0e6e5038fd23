// The one opening every route's request passes: credentials first (401),
// then the methods the route takes (405, with its Allow), then the role a
// change needs (403), for every path the service has.
#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/support/PastaTemporaria.h"
#include "tests/support/Processo.h"
#include "tests/support/ServicoRodando.h"

namespace {

// Adds a user as an installer does: --add-user with the password twice on
// its input.
void adicionaUsuario(const std::filesystem::path& arquivo, const std::string& nome, const std::string& papel) {
  tests::Processo p("/bin/sh", {"-c", "printf 'senha-%s\\n%s\\n' \"$1\" \"senha-$1\" | \"$2\" --add-user \"$1\" --role \"$3\" --users \"$4\"",
                                "sh", nome, GRAVEX_SERVICE, papel, arquivo.string()});
  ASSERT_EQ(p.espera(), 0) << nome;
}

httplib::Result pede(int porta, const std::string& metodo, const std::string& caminho, const std::string& usuario) {
  httplib::Client cliente("127.0.0.1", porta);
  cliente.set_read_timeout(10);
  if (!usuario.empty()) cliente.set_basic_auth(usuario, "senha-" + usuario);
  if (metodo == "GET") return cliente.Get(caminho);
  if (metodo == "DELETE") return cliente.Delete(caminho);
  return cliente.Post(caminho, "{\"port\":\"COM1\"}", "application/json");
}

TEST(Abertura, CredenciaisMetodoEPapelNaMesmaOrdemEmTodaRota) {
  tests::PastaTemporaria pasta;
  const auto usuarios = pasta / "usuarios";
  adicionaUsuario(usuarios, "leitor", "read");
  tests::ServicoRodando servico(pasta, {"--users", usuarios.string()});
  const int p = servico.porta();
  struct Caso {
    std::string caminho, outroMetodo, allow;
  } rotas[] = {
      {"/scripts/merak.exe/soap/IBalanca", "GET", "POST"},
      {"/scripts/merak.exe/wsdl/IBalanca", "DELETE", "GET, HEAD"},
      {"/metrics", "DELETE", "GET, HEAD"},
      {"/", "DELETE", "GET, HEAD"},
      {"/app.js", "DELETE", "GET, HEAD"},
      {"/icone.svg", "DELETE", "GET, HEAD"},
      {"/api/estado", "DELETE", "GET, HEAD"},
      {"/api/leitura", "GET", "POST"},
      {"/api/configuracao", "GET", "POST"},
      {"/api/tara", "GET", "POST"},
      {"/api/zero", "GET", "POST"},
      {"/api/balancas", "DELETE", "GET, HEAD"},
      {"/events", "DELETE", "GET"},
  };
  for (const auto& r : rotas) {
    SCOPED_TRACE(r.caminho);
    const auto anonimo = pede(p, r.outroMetodo, r.caminho, "");
    ASSERT_TRUE(anonimo);
    EXPECT_EQ(anonimo->status, 401);
    EXPECT_NE(anonimo->get_header_value("WWW-Authenticate").find("Basic"), std::string::npos);
    const auto leitor = pede(p, r.outroMetodo, r.caminho, "leitor");
    ASSERT_TRUE(leitor);
    EXPECT_EQ(leitor->status, 405);
    EXPECT_EQ(leitor->get_header_value("Allow"), r.allow);
  }
  // A change, by a user who only reads: refused whichever road it takes.
  for (const std::string caminho : {"/api/configuracao", "/api/tara", "/api/zero"}) {
    const auto r = pede(p, "POST", caminho, "leitor");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403) << caminho;
    EXPECT_NE(r->body.find("Usuário sem permissão para alterar"), std::string::npos) << caminho << ": " << r->body;
  }
  // No route: credentials first there too.
  EXPECT_EQ(pede(p, "GET", "/nada", "")->status, 401);
  EXPECT_EQ(pede(p, "GET", "/nada", "leitor")->status, 404);
}

}  // namespace
