// Tare and zero from the page's API (POST /api/tara, /api/zero): decided as
// a change of the configuration word is (admin only, never with
// --read-only, never from another site's page), and sent only to a scale
// the service reads whose protocol has the command.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tests/support/Emulador.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/support/Processo.h"
#include "tests/support/ServicoRodando.h"

namespace {

// Adds a user as an installer does: --add-user with the password twice on
// its input.
void adicionaUsuario(const std::filesystem::path& arquivo, const std::string& nome, const std::string& papel) {
  // The password is "senha-" plus the name, written twice for the prompt and its confirmation, the
  // same one pede later sends; name, binary, role and file go in as $1 to $4 after "sh" as $0, so
  // quotes or spaces in them never become part of the script.
  tests::Processo p("/bin/sh", {"-c", "printf 'senha-%s\\n%s\\n' \"$1\" \"senha-$1\" | \"$2\" --add-user \"$1\" --role \"$3\" --users \"$4\"",
                                "sh", nome, GRAVEX_SERVICE, papel, arquivo.string()});
  ASSERT_EQ(p.espera(), 0) << nome;
}

// What a POST came back with: status is -1 when no response arrived at all, and erro then holds
// the client's error text instead of the JSON's.
struct Resposta {
  int status = 0;
  std::string erro;  // the JSON's "error", if any
};

// One POST as the page sends it, with whatever the case changes.
Resposta pede(int porta, const std::string& caminho, const std::string& usuario, const std::string& corpo,
              const std::string& tipo = "application/json", const httplib::Headers& campos = {}) {
  // Ten seconds to read, so a tare that waits on the emulator still answers within one case.
  httplib::Client cliente("127.0.0.1", porta);
  cliente.set_read_timeout(10);
  // By default the page's own origin, the service's address and port; a case that sends an Origin
  // of its own replaces it.
  httplib::Headers cabecalhos{{"Origin", "http://127.0.0.1:" + std::to_string(porta)}};
  for (const auto& [k, v] : campos) {
    // httplib::Headers is a multimap: without the erase, emplace would keep both Origin values and
    // the request would carry two.
    cabecalhos.erase(k);
    cabecalhos.emplace(k, v);
  }
  // An empty user sends no Authorization at all, which is how the 401 case is made.
  if (!usuario.empty()) cliente.set_basic_auth(usuario, "senha-" + usuario);
  const auto r = cliente.Post(caminho, cabecalhos, corpo, tipo);
  if (!r) return {-1, httplib::to_string(r.error())};
  // Parsed without exceptions, so an HTML or empty body becomes a discarded value; that is not an
  // object, and erro stays empty.
  const auto json = nlohmann::json::parse(r->body, nullptr, false);
  return {r->status, json.is_object() && json.contains("error") ? json["error"].get<std::string>() : ""};
}

TEST(TaraPelaPagina, SoAdministradorDaMesmaOrigemEOndeOProtocoloTem) {
  tests::PastaTemporaria pasta;
  tests::Emulador comandos({"--protocol", "command", "--weight", "1.250 kg", "--report"});
  const auto mapa = pasta / "Gravex.conf";
  tests::escreveArquivo(mapa, "COM1=" + comandos.caminho() + " 9600 8N1 timeout=1000 protocol=command\nCOM2=sim\n");
  const auto usuarios = pasta / "usuarios";
  adicionaUsuario(usuarios, "chefe", "admin");
  adicionaUsuario(usuarios, "leitor", "read");
  const std::map<std::string, std::string> ambiente{{"GRAVEX_CONF", mapa.string()}};
  const std::vector<std::string> opcoes{"--scales", "COM1,COM2", "--interval", "100", "--users", usuarios.string()};
  // The body every case sends unless it changes it.
  const std::string com1 = R"({"port":"COM1"})";

  {
    // In its own block so this service stops before the --read-only one starts on the same folder
    // and users file.
    tests::ServicoRodando servico(pasta, opcoes, ambiente);
    const int p = servico.porta();
    // Each case's POST and the status and error text it must bring back.
    struct Caso {
      const char* nome;
      std::string caminho, usuario, corpo, tipo;
      httplib::Headers campos;
      int status;
      std::string erro;
    } casos[] = {
        {"sem credenciais", "/api/tara", "", com1, "application/json", {}, 401, ""},
        {"usuário de leitura", "/api/tara", "leitor", com1, "application/json", {}, 403,
         "Usuário sem permissão para alterar"},
        {"zero por usuário de leitura", "/api/zero", "leitor", com1, "application/json", {}, 403,
         "Usuário sem permissão para alterar"},
        {"página de outro sítio", "/api/tara", "chefe", com1, "application/json",
         {{"Origin", "http://atacante.test:" + std::to_string(p)}}, 403, ""},
        {"outra porta na origem", "/api/tara", "chefe", com1, "application/json", {{"Origin", "http://127.0.0.1:1"}},
         403, ""},
        {"formulário entre sítios", "/api/tara", "chefe", com1, "text/plain", {{"Sec-Fetch-Site", "cross-site"}}, 403,
         ""},
        {"corpo de formulário", "/api/tara", "chefe", com1, "text/plain", {}, 415, "Envie o pedido como application/json"},
        {"porta sem nome", "/api/tara", "chefe", R"({"port":1})", "application/json", {}, 400, R"(O pedido é {"port": "COMn"})"},
        {"porta COM0", "/api/zero", "chefe", R"({"port":"COM0"})", "application/json", {}, 400,
         R"(O pedido é {"port": "COMn"})"},
        {"porta que o serviço não lê", "/api/tara", "chefe", R"({"port":"COM3"})", "application/json", {}, 404,
         "COM3 não é lida pelo serviço a cada intervalo: sem tara nem zero"},
        {"protocolo sem tara", "/api/tara", "chefe", R"({"port":"COM2"})", "application/json", {}, 409,
         "O protocolo da balança de COM2 não tem tara"},
    };
    // Status is always checked; the error text only where the case gives one, so an empty erro
    // accepts any body.
    for (const auto& c : casos) {
      const auto r = pede(p, c.caminho, c.usuario, c.corpo, c.tipo, c.campos);
      EXPECT_EQ(r.status, c.status) << c.nome << ": " << r.erro;
      if (!c.erro.empty()) {
        EXPECT_EQ(r.erro, c.erro) << c.nome;
      }
    }
    httplib::Client cliente("127.0.0.1", p);
    cliente.set_basic_auth("chefe", "senha-chefe");
    // The route takes POST only; a GET is refused with 405 even for an admin.
    EXPECT_EQ(cliente.Get("/api/tara")->status, 405);
    // The admin's tare and zero reach the scale.
    EXPECT_EQ(pede(p, "/api/tara", "chefe", com1).status, 200);
    EXPECT_TRUE(comandos.esperaRelato("sent tare"));
    // After taring 1.250 kg the emulator reports 1.250 - 1.250 = 0.000 kg.
    EXPECT_TRUE(comandos.esperaRelato("sent 0.000 kg"));  // the net weight from then on
    EXPECT_EQ(pede(p, "/api/zero", "chefe", com1).status, 200);
    EXPECT_TRUE(comandos.esperaRelato("sent zero"));

    // The page offers both for the configured scale, COM1.
    const auto estado = nlohmann::json::parse(cliente.Get("/api/estado")->body);
    // Both flags true because COM1's protocol is command, which has tare and zero.
    EXPECT_EQ(estado["commands"], (nlohmann::json{{"tare", true}, {"zero", true}})) << estado;
  }

  // --read-only: not even an admin.
  auto soLeitura = opcoes;
  // The same scales and users with --read-only added; the admin that got 200 above now gets 403.
  soLeitura.push_back("--read-only");
  tests::ServicoRodando servico(pasta, soLeitura, ambiente);
  const auto r = pede(servico.porta(), "/api/tara", "chefe", com1);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.erro, "Este serviço só permite leitura");
}

}  // namespace
