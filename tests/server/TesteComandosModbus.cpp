// Tare and zero over Modbus, which asks no credentials: who may, as the
// command line decides it and as the service says it at start-up.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "server/Acesso.h"
#include "server/OpcoesServico.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/support/ServicoRodando.h"

namespace {

using server::ErroDeUsoDoServico;

// Puts a program name in front of the arguments so the parser gets a full argv, with the options
// starting at index 1; the vector is taken by value, so the caller's list is left unchanged.
server::OpcoesServico opcoesDe(std::vector<const char*> args) {
  args.insert(args.begin(), "gravex-service");
  return server::leOpcoesServico(static_cast<int>(args.size()), args.data());
}

TEST(ComandosModbus, QuemPodeEOQueOLogDiz) {
  struct Caso {
    std::vector<const char*> args;
    bool ligados;
    size_t redes;
    const char* linha;
  };
  const Caso casos[] = {
      {{"--modbus", "502"}, false, 0, "off (no --modbus-commands)"},
      {{"--modbus", "502", "--modbus-commands"}, true, 0, "on, from every address let in, without credentials"},
      {{"--modbus", "502", "--modbus-commands", "--read-only"}, false, 0, "off: --read-only"},
      {{"--modbus", "502", "--modbus-commands", "--users", "u", "--read-only"}, false, 0, "off: --read-only"},
      {{"--modbus", "0.0.0.0:502", "--modbus-commands", "--users", "u", "--modbus-allow", "10.1.0.0/16,127.0.0.1",
        "--modbus-allow", "fd00::/8"},
       true, 3, "only from 10.1.0.0/16, 127.0.0.1/32, fd00::/8; other clients may only read"},
      {{"--listen", "127.0.0.1:0"}, false, 0, ""},
  };
  for (const auto& c : casos) {
    const auto comandos = server::comandosModbus(opcoesDe(c.args));
    EXPECT_EQ(comandos.ligados, c.ligados) << c.linha;
    EXPECT_EQ(comandos.de.size(), c.redes) << c.linha;
    // The empty piece in the --listen case is found in any line, so that case checks only the flag
    // and the network count.
    EXPECT_NE(comandos.linha.find(c.linha), std::string::npos) << comandos.linha;
  }
  // Each of these argument lists must throw ErroDeUsoDoServico with the given text; /33 is past
  // the 32 bits of an IPv4 prefix, and "rede" is no network at all.
  const std::pair<std::vector<const char*>, const char*> recusados[] = {
      {{"--modbus", "0.0.0.0:502", "--modbus-commands", "--users", "u"}, "--modbus-allow"},
      {{"--modbus", "502", "--modbus-commands", "--users", "u"}, "--modbus-allow"},
      {{"--modbus", "502", "--modbus-allow", "10.0.0.0/8"}, "needs --modbus-commands"},
      {{"--modbus", "502", "--modbus-commands", "--modbus-allow", "10.0.0.0/33"}, "--modbus-allow: "},
      {{"--modbus", "502", "--modbus-commands", "--modbus-allow", "rede"}, "--modbus-allow: "},
  };
  for (const auto& [args, motivo] : recusados) {
    try {
      opcoesDe(args);
      // Reached only when the parser accepted a list that it should have refused.
      ADD_FAILURE() << "taken: " << motivo;
    } catch (const ErroDeUsoDoServico& e) {
      EXPECT_NE(std::string(e.what()).find(motivo), std::string::npos) << e.what();
    }
  }
}

// The whole program: refused at once beside users, and started with the
// addresses named, said in its log.
TEST(ComandosModbus, ServicoComUsuariosRecusaOuDizDeOnde) {
  tests::PastaTemporaria pasta;
  const auto usuarios = pasta / "users";
  tests::escreveArquivo(usuarios, "tecnico:" + server::hashDaSenha("segredo") + ":admin\n");
  chmod(usuarios.c_str(), 0600);
  {
    // Inside its own block, so this refused process is done with before the running service is
    // started on the same folder.
    tests::Processo recusado(GRAVEX_SERVICE, {"--state", (pasta / "estado").string(), "--listen", "127.0.0.1:0",
                                              "--users", usuarios.string(), "--modbus", "127.0.0.1:0",
                                              "--modbus-commands"});
    EXPECT_EQ(recusado.espera(), 2);
    EXPECT_NE(recusado.erros().find("--modbus-allow"), std::string::npos) << recusado.erros();
  }
  tests::ServicoRodando servico(pasta, {"--users", usuarios.string(), "--modbus", "127.0.0.1:0", "--modbus-commands",
                                        "--modbus-allow", "127.0.0.0/8"});
  std::string erros;
  // Polls the log for up to 100 turns of 50 ms, about 5 s, until the start-up line about tare and
  // zero appears.
  for (int i = 0; i < 100 && erros.find("tare and zero") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    erros = servico.processo().erros();
  }
  EXPECT_NE(erros.find("gravex-service: Modbus tare and zero on, only from 127.0.0.0/8"), std::string::npos) << erros;
}

}  // namespace
