// gravex weigh and gravex records as real processes, Local and through a
// real gravex-service: a weighing printed with its id only once stored, a
// store verified and its tampered record named, the service's weighing
// route, its verification for administrators and its audit trail.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include "registros/Armazem.h"
#include "tests/cli/RodaGravex.h"
#include "tests/registros/Tamper.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/support/ServicoRodando.h"

namespace {

// Parses without exceptions: bad output gives a discarded value, so the checks that follow fail
// with the output shown instead of aborting the test.
nlohmann::json json(const std::string& texto) { return nlohmann::json::parse(texto, nullptr, false); }

// Each test has its own folder. GRAVEX_CONF points at a simulated mapping, and XDG_STATE_HOME lies
// inside the folder, so local weighings land in the store path given by armazem().
class ComandosDeRegistro : public ::testing::Test {
 protected:
  std::map<std::string, std::string> ambiente() const {
    return {{"GRAVEX_CONF", tests::mapaSimulado(pasta_).string()}, {"XDG_STATE_HOME", (pasta_ / "estado").string()}};
  }
  std::filesystem::path armazem() const { return pasta_ / "estado" / "gravex" / "registros.db"; }
  tests::PastaTemporaria pasta_;
};

// The first weighing into an empty store gets id 1, and its JSON carries the port, reference and a
// stable, valid decimal net weight.
TEST_F(ComandosDeRegistro, PesaLocalImprimeOIdEConfereDepois) {
  const auto p = tests::gravex({"weigh", "COM2", "--ref", "ticket 4711", "--timeout", "30000"}, ambiente());
  ASSERT_EQ(p.codigo, 0) << p.erros;
  const auto j = json(p.saida);
  ASSERT_TRUE(j.is_object()) << p.saida;
  EXPECT_EQ(j["id"], 1);
  EXPECT_EQ(j["port"], "COM2");
  EXPECT_EQ(j["reference"], "ticket 4711");
  EXPECT_EQ(j["stable"], true);
  EXPECT_TRUE(j["net"].is_string());
  EXPECT_TRUE(registros::decimalValido(j["net"].get<std::string>()));
  // A second weighing, id 2, sets up the counts below: one listed line for its reference, three
  // CSV lines and a JSON array of two for the two records.
  EXPECT_EQ(tests::gravex({"weigh", "COM2", "--ref", "ticket 4712", "--timeout", "30000"}, ambiente()).codigo, 0);

  const auto v = tests::gravex({"records", "verify"}, ambiente());
  EXPECT_EQ(v.codigo, 0) << v.saida << v.erros;
  const auto mostra = tests::gravex({"records", "show", "1"}, ambiente());
  EXPECT_EQ(mostra.codigo, 0);
  EXPECT_EQ(json(mostra.saida)["valid"], true);
  const auto lista = tests::gravex({"records", "list", "--ref", "ticket 4712"}, ambiente());
  EXPECT_EQ(tests::linhas(lista.saida).size(), 1u) << lista.saida;
  const auto csv = tests::gravex({"records", "export"}, ambiente());
  EXPECT_EQ(tests::linhas(csv.saida).size(), 3u) << csv.saida;
  EXPECT_EQ(json(tests::gravex({"records", "export", "--format", "json"}, ambiente()).saida).size(), 2u);

  // One byte of record 1 changed: named, shown as not valid, exit code 1.
  tests::adultera(armazem(), "UPDATE registro SET corpo = CAST(replace(CAST(corpo AS TEXT), 'ticket 4711', "
                             "'ticket 4710') AS BLOB) WHERE id = 1;");
  // After one changed byte in record 1's body, verify exits 1 and names that record; show reports
  // it not valid, and list marks it CHANGED.
  const auto v2 = tests::gravex({"records", "verify"}, ambiente());
  EXPECT_EQ(v2.codigo, 1);
  EXPECT_NE(v2.saida.find("record 1 is changed"), std::string::npos) << v2.saida;
  const auto mostra2 = tests::gravex({"records", "show", "1"}, ambiente());
  EXPECT_EQ(mostra2.codigo, 1);
  EXPECT_EQ(json(mostra2.saida)["valid"], false);
  EXPECT_NE(tests::gravex({"records", "list"}, ambiente()).saida.find("CHANGED"), std::string::npos);
}

// COM9 in the simulated mapping never answers. The weighing fails within its 2000 ms with exit 1,
// an empty stdout and the port named on stderr.
TEST_F(ComandosDeRegistro, SemPesoEstavelNadaSeImprimeNemGuarda) {
  // A port nothing answers on never gives a weight.
  const auto p = tests::gravex({"weigh", "COM9", "--ref", "x", "--timeout", "2000"}, ambiente());
  EXPECT_EQ(p.codigo, 1);
  EXPECT_TRUE(p.saida.empty()) << p.saida;
  EXPECT_NE(p.erros.find("COM9"), std::string::npos) << p.erros;
  // Either no store file was created or it holds no records.
  EXPECT_FALSE(std::filesystem::exists(armazem()) && registros::Armazem::paraLer({armazem()})->quantos() > 0);
  // Without --ref, weigh exits 2 before any reading.
  const auto sem = tests::gravex({"weigh", "COM1"}, ambiente());
  EXPECT_EQ(sem.codigo, 2);
}

// The service keeps its store at the folder's registros.db, not under XDG_STATE_HOME; the reads at
// the end open that file.
TEST_F(ComandosDeRegistro, OServicoPesaConfereEAudita) {
  // The scale library beside the service, its simulated scale on COM1: it
  // settles within seconds and marks its weight stable.
  tests::ServicoRodando servico(pasta_, {});
  const std::string base = "http://127.0.0.1:" + std::to_string(servico.porta()) + "/";
  const auto p = tests::gravex({"weigh", "COM1", "--ref", "order 9", "--url", base}, ambiente());
  ASSERT_EQ(p.codigo, 0) << p.erros << servico.processo().erros();
  EXPECT_EQ(json(p.saida)["reference"], "order 9");
  // A change of the word through SOAP goes into the audit trail.
  const auto c = tests::gravex({"config", "set", "--url", servico.url(), "16"}, ambiente());
  ASSERT_EQ(c.codigo, 0) << c.erros;
  const auto v = tests::gravex({"records", "verify", "--url", base, "--json"}, ambiente());
  ASSERT_EQ(v.codigo, 0) << v.saida << v.erros;
  // The audit entry is written on the store's thread: wait for it, bounded.
  for (int i = 0; i < 100; ++i) {
    const auto verificacao = tests::gravex({"records", "verify", "--url", base, "--json"}, ambiente()).saida;
    if (json(verificacao)["records"].get<int>() >= 2) break;
    usleep(50000);
  }
  httplib::Client cliente("127.0.0.1", servico.porta());
  const auto metricas = cliente.Get("/metrics");
  ASSERT_TRUE(metricas);
  EXPECT_NE(metricas->body.find("gravex_audit_configuration_changes_total 1\n"), std::string::npos) << metricas->body;
  EXPECT_NE(metricas->body.find("gravex_audit_commands_total 0\n"), std::string::npos);
  // The service is stopped before its store is opened directly for reading.
  servico.processo().termina(SIGTERM);
  const auto a = registros::Armazem::paraLer({pasta_ / "registros.db"});
  EXPECT_TRUE(a->verifica().integro());
  bool auditada = false;
  a->percorre([&](const registros::RegistroLido& l) {
    if (l.registro.tipo == registros::kTipoAuditoria && l.registro.evento == "config-word") {
      auditada = true;
      EXPECT_EQ(l.registro.detalhe, "0 -> 16");
    }
    return true;
  });
  EXPECT_TRUE(auditada);
  const auto l = a->le(json(p.saida)["id"].get<int64_t>());
  ASSERT_TRUE(l);
  EXPECT_TRUE(l->integro);
  EXPECT_EQ(l->registro.referencia, "order 9");
}

// The audit's count of configuration changes on /metrics.
int alteracoesAuditadas(int porta) {
  // Returns -1 when the request fails or the metric is missing. The "\n" prefix matches the name
  // only at a line start. Example: "…\ngravex_audit_configuration_changes_total 1\n" gives 1.
  httplib::Client cliente("127.0.0.1", porta);
  const auto r = cliente.Get("/metrics");
  const std::string chave = "gravex_audit_configuration_changes_total ";
  const auto onde = r ? r->body.find("\n" + chave) : std::string::npos;
  return onde == std::string::npos ? -1 : std::atoi(r->body.c_str() + onde + 1 + chave.size());
}

// The service is started on a mapping file that the test rewrites under it.
TEST_F(ComandosDeRegistro, CadaLinhaMudadaDoMapeamentoEAuditada) {
  const auto mapa = pasta_ / "Gravex.conf";
  const auto escreve = [&](const std::string& texto) {
    std::ofstream(mapa, std::ios::trunc) << texto;
  };
  escreve("COM1=sim\nCOM2=sim\n");
  tests::ServicoRodando servico(pasta_, {}, {{"GRAVEX_CONF", mapa.string()}});
  // What the service starts with is no change.
  usleep(1500000);
  ASSERT_EQ(alteracoesAuditadas(servico.porta()), 0) << servico.processo().erros();
  escreve("COM1=sim\nCOM2=/dev/ttyS9 4800 8N1\n");
  int alteracoes = 0;
  // Polls up to about 5 s for the first change. Only the COM2 line differs, so exactly one is
  // expected.
  for (int i = 0; i < 100 && alteracoes < 1; ++i, usleep(50000)) alteracoes = alteracoesAuditadas(servico.porta());
  EXPECT_EQ(alteracoes, 1);
  // The same file again: nothing more.
  usleep(1500000);
  // After another 1.5 s with the file untouched, the count must still be 1.
  EXPECT_EQ(alteracoesAuditadas(servico.porta()), 1);
  servico.processo().termina(SIGTERM);
  std::vector<registros::Registro> entradas;
  registros::Armazem::paraLer({pasta_ / "registros.db"})->percorre([&](const registros::RegistroLido& l) {
    if (l.registro.evento == "mapping") entradas.push_back(l.registro);
    return true;
  });
  ASSERT_EQ(entradas.size(), 1u);
  // The entry gives the port, then the old and new lines. The user shows as file, with the uid of
  // this test process, which wrote the file.
  EXPECT_EQ(entradas[0].detalhe, "COM2: COM2=sim -> COM2=/dev/ttyS9 4800 8N1");
  EXPECT_EQ(entradas[0].usuario, "file (uid " + std::to_string(getuid()) + ")");
}

// Two services on one folder: the second refuses the store already in use. A weighing sent to it
// exits 1 with that reason.
TEST_F(ComandosDeRegistro, UmSegundoServicoNoMesmoArmazemERecusado) {
  tests::ServicoRodando primeiro(pasta_, {});
  tests::ServicoRodando segundo(pasta_, {});
  EXPECT_NE(segundo.processo().erros().find("in use by another process"), std::string::npos)
      << segundo.processo().erros();
  const std::string base = "http://127.0.0.1:" + std::to_string(segundo.porta()) + "/";
  const auto p = tests::gravex({"weigh", "--ref", "x", "--url", base}, ambiente());
  EXPECT_EQ(p.codigo, 1);
  EXPECT_NE(p.erros.find("in use by another process"), std::string::npos) << p.erros;
}

}  // namespace
