// The access rules alone: users file, Basic credentials, networks, and the
// decision every route asks for.
#include <crypt.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>
#include <fstream>

#include "platform/Erros.h"
#include "server/Acesso.h"
#include "server/Origem.h"
#include "tests/support/PastaTemporaria.h"

namespace server {
namespace {

std::string base64(std::string_view texto) {
  static constexpr char kLetras[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string saida;
  size_t i = 0;
  for (; i + 2 < texto.size(); i += 3) {
    const unsigned b = (unsigned char)texto[i] << 16 | (unsigned char)texto[i + 1] << 8 | (unsigned char)texto[i + 2];
    for (int s = 18; s >= 0; s -= 6) saida += kLetras[(b >> s) & 63];
  }
  if (i + 1 == texto.size()) {
    const unsigned b = (unsigned char)texto[i] << 16;
    saida += std::string{kLetras[(b >> 18) & 63], kLetras[(b >> 12) & 63]} + "==";
  } else if (i + 2 == texto.size()) {
    const unsigned b = (unsigned char)texto[i] << 16 | (unsigned char)texto[i + 1] << 8;
    saida += std::string{kLetras[(b >> 18) & 63], kLetras[(b >> 12) & 63], kLetras[(b >> 6) & 63]} + "=";
  }
  return saida;
}

// A hash of `senha` in another scheme than the service makes.
std::string hashDe(const char* prefixo, unsigned long custo, const char* senha) {
  char sal[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn(prefixo, custo, nullptr, 0, sal, sizeof sal)) return "*";
  crypt_data area{};
  const char* hash = crypt_rn(senha, sal, &area, sizeof area);
  return hash ? hash : "*";
}

std::string basic(std::string_view usuario, std::string_view senha) {
  return "Basic " + base64(std::string(usuario) + ":" + std::string(senha));
}

TEST(Acesso, LeBasic) {
  auto c = leBasic(basic("ana", "s:e nha"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->usuario, "ana");
  EXPECT_EQ(c->senha, "s:e nha");  // only the first colon separates
  EXPECT_TRUE(leBasic("basic " + base64("a:")));
  for (const std::string& ruim : std::vector<std::string>{"Bearer abc", "Basic", "Basic !!!!", "Basic " + base64("semdoispontos"),
                                 "Basic YQ=a", "Basic YWI"})
    EXPECT_FALSE(leBasic(ruim)) << ruim;
}

TEST(Acesso, Redes) {
  namespace ip = boost::asio::ip;
  struct Caso {
    const char* rede;
    const char* endereco;
    bool contem;
  } casos[] = {
      {"10.0.0.0/8", "10.200.3.4", true},   {"10.0.0.0/8", "11.0.0.1", false},
      {"10.0.0.0/8", "127.0.0.1", false},   {"192.168.1.0/25", "192.168.1.127", true},
      {"192.168.1.0/25", "192.168.1.128", false}, {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},    {"0.0.0.0/0", "8.8.8.8", true},
      {"10.0.0.0/8", "::ffff:10.1.1.1", true},  // IPv4 through a socket on ::
      {"fd00::/8", "fd12::1", true},        {"fd00::/8", "fe80::1", false},
      {"::1", "::1", true},                 {"::/0", "10.0.0.1", false},
  };
  for (const auto& c : casos)
    EXPECT_EQ(leRede(c.rede).contem(ip::make_address(c.endereco)), c.contem) << c.rede << " " << c.endereco;
  for (const char* ruim : {"10.0.0.0/33", "nada", "::/129", "10.0.0.0/", "10.0.0.0/x"})
    EXPECT_THROW(leRede(ruim), std::invalid_argument) << ruim;
}

TEST(Acesso, ArquivoDeUsuarios) {
  tests::PastaTemporaria pasta;
  const auto arquivo = pasta / "usuarios";
  gravaUsuario(arquivo, {"ana", hashDaSenha("um"), Papel::Leitor});
  gravaUsuario(arquivo, {"bia", hashDaSenha("dois"), Papel::Administrador});
  gravaUsuario(arquivo, {"ana", hashDaSenha("três"), Papel::Administrador});  // replaces her line
  struct stat info {};
  ASSERT_EQ(::stat(arquivo.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const auto usuarios = leUsuarios(arquivo);
  ASSERT_EQ(usuarios.size(), 2u);
  EXPECT_EQ(usuarios[0].nome, "ana");
  EXPECT_EQ(usuarios[0].papel, Papel::Administrador);
  EXPECT_EQ(usuarios[0].hash.rfind("$y$", 0), 0u);
  EXPECT_TRUE(senhaConfere("três", usuarios[0].hash));
  EXPECT_FALSE(senhaConfere("um", usuarios[0].hash));
  EXPECT_FALSE(senhaConfere(std::string("três\0x", 6), usuarios[0].hash));
  EXPECT_EQ(usuarios[1].papel, Papel::Administrador);

  struct Ruim {
    const char* texto;
    const char* erro;
    mode_t modo = 0600;
  } ruins[] = {
      {"ana:$y$abc:root\n", ":3:"},
      {"ana:$y$abc\n", ":3:"},
      {"a b:$y$abc:read\n", ":3:"},
      {"x:$y$a:read\nx:$y$b:read\n", ":4:"},
      // Fast schemes: the line names the user and how to make a good hash.
      {"ze:$6$sal$abc:read\n", ":3: the password of user 'ze' is hashed with a scheme too fast"},
      {"ze:$1$sal$abc:read\n", "gravex-service --add-user ze --users "},
      {"ze:$5$sal$abc:read\n", "only yescrypt $y$ and bcrypt $2b$"},
      {"ze:$2a$05$abc:read\n", "user 'ze'"},
      // Whoever may write it may add an admin of their own.
      {"ze:$y$abc:read\n", ": group or others may write this users file", 0620},
      {"ze:$y$abc:read\n", "chmod go-w", 0602},
  };
  for (const auto& r : ruins) {
    std::ofstream(arquivo) << "# comment\n\n" << r.texto;
    ASSERT_EQ(::chmod(arquivo.c_str(), r.modo), 0);
    try {
      leUsuarios(arquivo);
      ADD_FAILURE() << r.texto;
    } catch (const platform::Falha& e) {
      EXPECT_NE(std::string(e.what()).find(r.erro), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind(arquivo.string(), 0), 0u) << e.what();
    }
  }
  EXPECT_THROW(leUsuarios(pasta / "falta"), platform::Falha);

  // bcrypt stands beside yescrypt; group and others may still read.
  std::ofstream(arquivo) << "ze:" << hashDe("$2b$", 4, "z") << ":read\nana:" << hashDaSenha("a") << ":admin\n";
  ASSERT_EQ(::chmod(arquivo.c_str(), 0644), 0);
  const auto dois = leUsuarios(arquivo);
  ASSERT_EQ(dois.size(), 2u);
  EXPECT_TRUE(senhaConfere("z", dois[0].hash));

  // --remove-user: the line goes, the others stay as they were.
  EXPECT_TRUE(removeUsuario(arquivo, "ze"));
  const auto resto = leUsuarios(arquivo);
  ASSERT_EQ(resto.size(), 1u);
  EXPECT_EQ(resto[0].nome, "ana");
  EXPECT_FALSE(removeUsuario(arquivo, "ze"));
  EXPECT_FALSE(removeUsuario(arquivo, "an"));
  EXPECT_EQ(leUsuarios(arquivo).size(), 1u);
}

// An unknown name is checked against a hash of the first user's scheme and
// cost, so it takes as long as a known one.
TEST(Acesso, NomeDesconhecidoCustaOMesmoEsquema) {
  const std::string bcrypt = hashDe("$2b$", 6, "x");
  const std::string falsoB = hashFalso({{"ze", bcrypt, Papel::Leitor}});
  EXPECT_EQ(falsoB.substr(0, 7), "$2b$06$") << falsoB;
  const std::string yescrypt = hashDaSenha("x");
  const std::string falsoY = hashFalso({{"ana", yescrypt, Papel::Leitor}, {"ze", bcrypt, Papel::Leitor}});
  EXPECT_EQ(falsoY.substr(0, falsoY.find('$', 3)), yescrypt.substr(0, yescrypt.find('$', 3))) << falsoY;
  EXPECT_NE(falsoY, yescrypt);
}

TEST(Acesso, Decisoes) {
  RegrasDeAcesso regras;
  regras.usuarios = std::vector<Usuario>{{"leitor", hashDaSenha("l"), Papel::Leitor},
                                         {"chefe", hashDaSenha("c"), Papel::Administrador}};
  Acesso acesso(regras);
  struct Caso {
    const char* nome;
    std::optional<std::string> autorizacao;
    std::optional<OperacaoSoap> operacao;
    Veredito veredito;
    const char* usuario;
  } casos[] = {
      {"sem credenciais", std::nullopt, OperacaoSoap::LeConfiguracao, Veredito::PedeCredenciais, ""},
      {"senha errada", basic("leitor", "x"), OperacaoSoap::LeConfiguracao, Veredito::PedeCredenciais, "leitor"},
      {"nome desconhecido", basic("ninguem", "l"), std::nullopt, Veredito::PedeCredenciais, ""},
      {"outro esquema", std::string("Bearer x"), std::nullopt, Veredito::PedeCredenciais, ""},
      {"leitor lê", basic("leitor", "l"), OperacaoSoap::Gravex, Veredito::Permite, "leitor"},
      {"leitor, rota sem operação", basic("leitor", "l"), std::nullopt, Veredito::Permite, "leitor"},
      {"leitor altera", basic("leitor", "l"), OperacaoSoap::AlteraConfiguracao, Veredito::Nega, "leitor"},
      {"chefe altera", basic("chefe", "c"), OperacaoSoap::AlteraConfiguracao, Veredito::Permite, "chefe"},
  };
  for (const auto& c : casos) {
    MemoriaDeCredenciais memoria;
    const auto d = acesso.decide({"/x", "POST", c.operacao,
                                  c.autorizacao ? std::optional<std::string_view>(*c.autorizacao) : std::nullopt,
                                  "10.0.0." + std::to_string(&c - casos)},
                                 memoria);
    EXPECT_EQ(d.veredito, c.veredito) << c.nome;
    EXPECT_EQ(d.recusa, c.veredito == Veredito::Nega ? Recusa::Papel : Recusa::Nenhuma) << c.nome;
    EXPECT_EQ(d.usuario, c.usuario) << c.nome;
    EXPECT_EQ(d.atraso.count(), 0) << c.nome;
  }

  RegrasDeAcesso soLeitura = regras;
  soLeitura.somenteLeitura = true;
  Acesso fechado(soLeitura);
  // A read-only service refuses everyone, and says so before any role: the
  // reader, too, is refused because of the service.
  for (const auto& [usuario, senha] : {std::pair{"chefe", "c"}, std::pair{"leitor", "l"}}) {
    MemoriaDeCredenciais memoria;
    const auto d = fechado.decide({"/x", "POST", OperacaoSoap::AlteraConfiguracao, basic(usuario, senha), "a"}, memoria);
    EXPECT_EQ(d.veredito, Veredito::Nega) << usuario;
    EXPECT_EQ(d.recusa, Recusa::SomenteLeitura) << usuario;
  }
  MemoriaDeCredenciais memoria;
  Acesso aberto(RegrasDeAcesso{std::nullopt, true, {}});
  const auto semUsuarios = aberto.decide({"/x", "POST", OperacaoSoap::AlteraConfiguracao, std::nullopt, "a"}, memoria);
  EXPECT_EQ(semUsuarios.veredito, Veredito::Nega);
  EXPECT_EQ(semUsuarios.recusa, Recusa::SomenteLeitura);
  EXPECT_EQ(aberto.decide({"/x", "POST", OperacaoSoap::LeConfiguracao, std::nullopt, "a"}, memoria).veredito,
            Veredito::Permite);
}

TEST(Acesso, MemoriaPoupaOHashEFalhasAtrasam) {
  RegrasDeAcesso regras;
  regras.usuarios = std::vector<Usuario>{{"leitor", hashDaSenha("l"), Papel::Leitor}};
  Acesso acesso(regras);
  const auto certa = basic("leitor", "l"), errada = basic("leitor", "e");
  MemoriaDeCredenciais memoria;
  ASSERT_EQ(acesso.decide({"/", "GET", std::nullopt, certa, "1.1.1.1"}, memoria).veredito, Veredito::Permite);
  EXPECT_TRUE(memoria.valida);
  // The remembered credentials answer far faster than a hash.
  const auto inicio = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(acesso.decide({"/", "GET", std::nullopt, certa, "1.1.1.1"}, memoria).veredito, Veredito::Permite);
  const auto lembrado = std::chrono::steady_clock::now() - inicio;
  const auto inicioHash = std::chrono::steady_clock::now();
  MemoriaDeCredenciais nova;  // an unknown name costs a hash as any check
  acesso.decide({"/", "GET", std::nullopt, basic("ninguem", "x"), "9.9.9.9"}, nova);
  EXPECT_LT(lembrado, std::chrono::steady_clock::now() - inicioHash);
  // Other credentials on the same connection are checked again.
  EXPECT_EQ(acesso.decide({"/", "GET", std::nullopt, errada, "1.1.1.1"}, memoria).veredito,
            Veredito::PedeCredenciais);
  EXPECT_FALSE(memoria.valida);

  // Five failures within the minute: every further attempt from that
  // address waits, the right password too; other addresses do not.
  for (int i = 1; i < static_cast<int>(Acesso::kFalhasToleradas); ++i) {
    MemoriaDeCredenciais m;
    const auto d = acesso.decide({"/", "GET", std::nullopt, errada, "1.1.1.1"}, m);
    EXPECT_EQ(d.atraso.count(), i + 1 == static_cast<int>(Acesso::kFalhasToleradas) ? 1000 : 0) << i;
  }
  MemoriaDeCredenciais m;
  const auto certaDepois = acesso.decide({"/", "GET", std::nullopt, certa, "1.1.1.1"}, m);
  EXPECT_EQ(certaDepois.veredito, Veredito::Permite);
  EXPECT_EQ(certaDepois.atraso.count(), 1000);
  MemoriaDeCredenciais outra;
  EXPECT_EQ(acesso.decide({"/", "GET", std::nullopt, basic("outro", "e"), "2.2.2.2"}, outra).atraso.count(), 0);
  // The name that failed too often: each further failure for it, from any
  // address, waits twice as long as the one before.
  for (const long espera : {1000L, 2000L, 4000L}) {
    MemoriaDeCredenciais m3;
    EXPECT_EQ(acesso.decide({"/", "GET", std::nullopt, errada, "3.3.3.3"}, m3).atraso.count(), espera);
  }
}

TEST(Acesso, ClientesDeIpv6ContamPor64) {
  EXPECT_EQ(chaveDoCliente("2001:db8:1:2:aaaa::1"), chaveDoCliente("2001:db8:1:2:bbbb::9"));
  EXPECT_NE(chaveDoCliente("2001:db8:1:2::1"), chaveDoCliente("2001:db8:1:3::1"));
  EXPECT_EQ(chaveDoCliente("::ffff:10.0.0.1"), "10.0.0.1");
  EXPECT_NE(chaveDoCliente("10.0.0.1"), chaveDoCliente("10.0.0.2"));
}

// Before any hash: a client in its delay is refused without one, a client
// has at most a browser's connections' checks pending and all clients
// together a bounded number.
TEST(Acesso, TriagemAntesDoHash) {
  RegrasDeAcesso regras;
  regras.usuarios = std::vector<Usuario>{{"leitor", hashDaSenha("l"), Papel::Leitor}};
  Acesso acesso(regras);
  const auto errada = basic("leitor", "e");
  auto pedido = [&](const char* endereco) { return PedidoDeAcesso{"/", "GET", std::nullopt, errada, endereco}; };
  {
    std::vector<Vaga> vagas(Acesso::kPendentesPorCliente + 1);
    for (size_t i = 0; i < Acesso::kPendentesPorCliente; ++i)
      EXPECT_EQ(acesso.triagem(pedido("1.1.1.1"), vagas[i]), Triagem::Verifica) << i;
    EXPECT_EQ(acesso.triagem(pedido("1.1.1.1"), vagas.back()), Triagem::Ocupado);
    Vaga outro;
    EXPECT_EQ(acesso.triagem(pedido("2.2.2.2"), outro), Triagem::Verifica);
  }
  {
    // The places came back with the checks; in all there are kPendentes.
    std::vector<Vaga> vagas(Acesso::kPendentes + 1);
    for (size_t i = 0; i < Acesso::kPendentes; ++i)
      EXPECT_EQ(acesso.triagem(pedido(("10.0.0." + std::to_string(i)).c_str()), vagas[i]), Triagem::Verifica) << i;
    EXPECT_EQ(acesso.triagem(pedido("10.0.1.1"), vagas.back()), Triagem::Ocupado);
  }
  // Five failures: one check a second, and 401 without a hash in between.
  for (size_t i = 0; i < Acesso::kFalhasToleradas; ++i) {
    Vaga v;
    ASSERT_EQ(acesso.triagem(pedido("1.1.1.1"), v), Triagem::Verifica) << i;
    MemoriaDeCredenciais m;
    acesso.decide(pedido("1.1.1.1"), m);
  }
  Vaga v;
  EXPECT_EQ(acesso.triagem(pedido("1.1.1.1"), v), Triagem::Recusa);
  EXPECT_EQ(acesso.triagem(pedido("2.2.2.2"), v), Triagem::Verifica);
  std::this_thread::sleep_for(Acesso::kEspera + std::chrono::milliseconds(50));
  Vaga depois;
  EXPECT_EQ(acesso.triagem(pedido("1.1.1.1"), depois), Triagem::Verifica);
  Vaga logo;
  EXPECT_EQ(acesso.triagem(pedido("1.1.1.1"), logo), Triagem::Recusa);  // the place of this second is taken
}

// Guesses from many addresses: those that failed lately share a few places,
// one each, and the rest stay for addresses that have not failed.
TEST(Acesso, QuemFalhouDivideUmaParteDasVerificacoes) {
  RegrasDeAcesso regras;
  regras.usuarios = std::vector<Usuario>{{"chefe", hashDaSenha("c"), Papel::Administrador}};
  Acesso acesso(regras);
  const auto errada = basic("chefe", "e");
  auto pedido = [&](const std::string& endereco) { return PedidoDeAcesso{"/", "GET", std::nullopt, errada, endereco}; };
  const auto endereco = [](size_t i) { return "10.0.0." + std::to_string(i); };
  constexpr size_t kAtacantes = 8;
  for (size_t i = 0; i < kAtacantes; ++i) {
    Vaga v;
    ASSERT_EQ(acesso.triagem(pedido(endereco(i)), v), Triagem::Verifica);
    MemoriaDeCredenciais m;
    acesso.decide(pedido(endereco(i)), m);
  }
  std::vector<Vaga> deles(kAtacantes + 1);
  for (size_t i = 0; i < kAtacantes; ++i)
    EXPECT_EQ(acesso.triagem(pedido(endereco(i)), deles[i]), i < Acesso::kPendentesDeQuemFalhou ? Triagem::Verifica : Triagem::Ocupado) << i;
  EXPECT_EQ(acesso.triagem(pedido(endereco(0)), deles.back()), Triagem::Ocupado);  // one each
  // Every other place is there for addresses that have not failed.
  std::vector<Vaga> honestas(Acesso::kPendentes - Acesso::kPendentesDeQuemFalhou + 1);
  for (size_t i = 0; i + 1 < honestas.size(); ++i)
    EXPECT_EQ(acesso.triagem(pedido("10.1.0." + std::to_string(i / Acesso::kPendentesPorCliente)), honestas[i]),
              Triagem::Verifica) << i;
  EXPECT_EQ(acesso.triagem(pedido("10.2.0.1"), honestas.back()), Triagem::Ocupado);  // all taken
  // A place given back goes to the next that failed.
  deles[0] = Vaga();
  Vaga outra;
  EXPECT_EQ(acesso.triagem(pedido(endereco(kAtacantes - 1)), outra), Triagem::Verifica);
}

// A reload takes effect at the next request, also for credentials a
// connection already proved; a broken file keeps the users there were.
TEST(Acesso, RecargaDoArquivoDeUsuarios) {
  tests::PastaTemporaria pasta;
  const auto arquivo = pasta / "usuarios";
  gravaUsuario(arquivo, {"ana", hashDaSenha("a"), Papel::Administrador});
  gravaUsuario(arquivo, {"bia", hashDaSenha("b"), Papel::Administrador});
  RegrasDeAcesso regras;
  regras.usuarios = leUsuarios(arquivo);
  Acesso acesso(regras);
  MemoriaDeCredenciais ana, bia;
  auto altera = [&](const char* nome, const char* senha, MemoriaDeCredenciais& m) {
    return acesso.decide({"/", "POST", OperacaoSoap::AlteraConfiguracao, basic(nome, senha), "1.1.1.1"}, m).veredito;
  };
  ASSERT_EQ(altera("ana", "a", ana), Veredito::Permite);
  ASSERT_EQ(altera("bia", "b", bia), Veredito::Permite);

  ASSERT_TRUE(removeUsuario(arquivo, "bia"));
  gravaUsuario(arquivo, {"ana", leUsuarios(arquivo)[0].hash, Papel::Leitor});  // same hash, read only now
  acesso.recarrega(arquivo);
  const std::string credenciaisDaBia = basic("bia", "b");
  const PedidoDeAcesso daBia{"/", "POST", OperacaoSoap::AlteraConfiguracao, credenciaisDaBia, "1.1.1.1"};
  EXPECT_TRUE(acesso.custaHash(daBia, bia));
  EXPECT_EQ(altera("bia", "b", bia), Veredito::PedeCredenciais);
  EXPECT_FALSE(acesso.custaHash({"/", "POST", OperacaoSoap::AlteraConfiguracao, basic("ana", "a"), "1.1.1.1"}, ana));
  EXPECT_EQ(altera("ana", "a", ana), Veredito::Nega);  // still proven, with the new role

  std::ofstream(arquivo) << "bia:$6$x$y:admin\n";
  EXPECT_THROW(acesso.recarrega(arquivo), platform::Falha);
  EXPECT_EQ(altera("ana", "a", ana), Veredito::Nega);
  EXPECT_EQ(altera("bia", "b", bia), Veredito::PedeCredenciais);
}

// A client's other connections (a browser opens six) take the credentials
// one of them proved without a hash of their own, so a page's parallel
// loads neither wait for nor crowd the checks; a wrong password, another
// user or a user the file no longer has is checked as ever.
TEST(Acesso, ProvaCompartilhadaPelasConexoesDoCliente) {
  tests::PastaTemporaria pasta;
  const auto arquivo = pasta / "usuarios";
  gravaUsuario(arquivo, {"ana", hashDaSenha("a"), Papel::Administrador});
  gravaUsuario(arquivo, {"bia", hashDaSenha("b"), Papel::Leitor});
  RegrasDeAcesso regras;
  regras.usuarios = leUsuarios(arquivo);
  Acesso acesso(regras);
  const std::string daAna = basic("ana", "a"), errada = basic("ana", "x"), daBia = basic("bia", "b");
  auto pedido = [](const std::string& credenciais) {
    return PedidoDeAcesso{"/", "POST", OperacaoSoap::AlteraConfiguracao, credenciais, "1.1.1.1"};
  };
  MemoriaDeCredenciais primeira;
  ASSERT_EQ(acesso.decide(pedido(daAna), primeira).veredito, Veredito::Permite);
  const auto hashes = acesso.hashesCalculados();

  MemoriaDeCredenciais segunda, terceira, outra;
  EXPECT_FALSE(acesso.custaHash(pedido(daAna), segunda));
  EXPECT_EQ(acesso.decide(pedido(daAna), segunda).veredito, Veredito::Permite);
  EXPECT_EQ(acesso.hashesCalculados(), hashes);
  EXPECT_TRUE(acesso.custaHash(pedido(errada), terceira));
  EXPECT_EQ(acesso.decide(pedido(errada), terceira).veredito, Veredito::PedeCredenciais);
  EXPECT_TRUE(acesso.custaHash(pedido(daBia), outra));
  EXPECT_EQ(acesso.hashesCalculados(), hashes + 1);

  // The role the file gives now; a removed user proves nothing.
  gravaUsuario(arquivo, {"ana", leUsuarios(arquivo)[0].hash, Papel::Leitor});
  acesso.recarrega(arquivo);
  MemoriaDeCredenciais depoisDaRecarga;
  EXPECT_FALSE(acesso.custaHash(pedido(daAna), depoisDaRecarga));
  EXPECT_EQ(acesso.decide(pedido(daAna), depoisDaRecarga).veredito, Veredito::Nega);
  ASSERT_TRUE(removeUsuario(arquivo, "ana"));
  acesso.recarrega(arquivo);
  MemoriaDeCredenciais removida;
  EXPECT_TRUE(acesso.custaHash(pedido(daAna), removida));
  EXPECT_EQ(acesso.decide(pedido(daAna), removida).veredito, Veredito::PedeCredenciais);
}

TEST(Origem, NomesDoServicoNoHost) {
  const NomesDoServico nomes({"localhost", "127.0.0.1", "::1", "Balanca.Planta.example", "10.1.2.3"});
  struct Caso {
    const char* host;
    bool admite;
  } casos[] = {
      {"127.0.0.1:8080", true},          {"localhost", true},
      {"LOCALHOST:1", true},             {"[::1]:8080", true},
      {"balanca.planta.example.:80", true}, {"10.1.2.3", true},
      {"127.000.000.001:8080", false},   // not an IP literal's text: a name nobody gave
      {"[0:0::1]", true},                {"rebind.test:8080", false},
      {"127.0.0.1.rebind.test", false},  {"", false},
      {"127.0.0.1:80x", false},          {"[::1", false},
      {"a b", false},                    {"127.0.0.1:8080:1", false},
  };
  for (const auto& c : casos) EXPECT_EQ(nomes.admite(c.host), c.admite) << c.host;
  const auto daMaquina = NomesDoServico::daMaquina("127.0.0.1", {"apelido.example"});
  EXPECT_TRUE(daMaquina.admite("apelido.example:9"));
  EXPECT_TRUE(daMaquina.admite("localhost:9"));
  EXPECT_FALSE(daMaquina.admite("outro.example:9"));
}

TEST(Origem, NavegadorSoDaPropriaOrigemESoapComTipoSoap) {
  using O = std::optional<std::string>;
  struct Caso {
    O origem, sitio;
    const char* host;
    bool tls, alheia;
  } casos[] = {
      {std::nullopt, std::nullopt, "127.0.0.1:8", false, false},  // a program
      {O("http://127.0.0.1:8"), O("same-origin"), "127.0.0.1:8", false, false},
      {O("HTTP://LOCALHOST:8"), std::nullopt, "localhost:8", false, false},
      {std::nullopt, O("none"), "x:8", false, false},  // typed into the address bar
      {O("http://127.0.0.1:9"), std::nullopt, "127.0.0.1:8", false, true},  // another port
      {O("https://127.0.0.1:8"), std::nullopt, "127.0.0.1:8", false, true},
      {O("http://127.0.0.1:8"), std::nullopt, "127.0.0.1:8", true, true},
      {O("null"), std::nullopt, "127.0.0.1:8", false, true},
      {std::nullopt, O("cross-site"), "127.0.0.1:8", false, true},
      {std::nullopt, O("same-site"), "127.0.0.1:8", false, true},
      {O("http://127.0.0.1:8"), O("cross-site"), "127.0.0.1:8", false, true},
  };
  for (const auto& c : casos)
    EXPECT_EQ(deOutraOrigem(c.origem, c.sitio, c.host, c.tls), c.alheia) << c.origem.value_or("-") << " " << c.host;
  for (const char* sim : {"text/xml", "text/xml; charset=utf-8", "Application/SOAP+XML;charset=utf-8", " text/xml "})
    EXPECT_TRUE(tipoSoap(sim)) << sim;
  for (const char* nao : {"", "text/plain", "application/x-www-form-urlencoded", "multipart/form-data; boundary=x",
                          "text/xml2", "application/xml"})
    EXPECT_FALSE(tipoSoap(nao)) << nao;
}

}  // namespace
}  // namespace server
