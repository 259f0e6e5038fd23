// GravexMerak as installed: the files and where they land, the programs run
// from there, and what the desktop, AppStream, manual-page and systemd tools
// say of our files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "tests/packaging/Comandos.h"
#include "tests/support/PastaTemporaria.h"
#include "tests/support/Processo.h"

namespace fs = std::filesystem;

namespace {

const std::string kBuild = GRAVEX_BUILD_DIR;
const std::string kFonte = GRAVEX_SOURCE_DIR;
const std::string kPrefixo = GRAVEX_ID_PREFIXO;
// Each program gets a link in usr/bin, the real file under usr/lib/gravexmerak, and a manual page.
const std::vector<std::string> kProgramas = {"GravexMerak", "TesteGravex", "TesteGravexPorta", "GravexBancada",
                                             "gravex", "gravex-service", "gravex-scale-emulator"};
const std::vector<std::string> kJanelas = {"GravexMerak", "TesteGravex", "TesteGravexPorta", "GravexBancada"};
// The windows with AppStream metadata of their own.
const std::vector<std::string> kComMetadados = {"GravexMerak", "GravexBancada"};

// Every file (or link) the install puts under the /usr prefix.
std::set<std::string> arquivosEsperados() {
  // Compared as an exact set against what was found, so any missing or extra installed file fails.
  std::set<std::string> a;
  for (const auto& p : kProgramas) {
    a.insert("usr/bin/" + p);
    a.insert("usr/lib/gravexmerak/" + p);
    a.insert("usr/share/man/man1/" + p + ".1.gz");
  }
  a.insert("usr/lib/gravexmerak/libGravex.so");
  a.insert("usr/include/gravexmerak/Gravex.h");
  a.insert("usr/include/gravexmerak/GravexExtensoes.h");
  for (const auto& j : kJanelas) a.insert("usr/share/applications/" + kPrefixo + "." + j + ".desktop");
  for (const auto& j : kComMetadados) a.insert("usr/share/metainfo/" + kPrefixo + "." + j + ".metainfo.xml");
  for (const char* lado : {"16", "32", "48", "64", "128", "256"})
    a.insert(std::string("usr/share/icons/hicolor/") + lado + "x" + lado + "/apps/gravexmerak.png");
  a.insert("usr/share/icons/hicolor/scalable/apps/gravexmerak.svg");
  a.insert("usr/share/bash-completion/completions/gravex");
  a.insert("usr/lib/systemd/system/gravex-service.service");
  a.insert("usr/share/doc/gravexmerak/copyright");
  a.insert("usr/share/doc/gravexmerak/changelog.gz");
  a.insert("usr/share/doc/gravexmerak/examples/Gravex.conf");
  a.insert("usr/share/locale/pt_BR/LC_MESSAGES/gravexmerak.mo");
  a.insert("usr/share/gravexmerak/prometheus/gravexmerak-alertas.yml");
  a.insert("usr/share/gravexmerak/grafana/gravexmerak-painel.json");
  return a;
}

// Splits on newlines. A trailing newline adds no empty last element.
std::vector<std::string> linhas(const std::string& texto) {
  std::vector<std::string> v;
  std::istringstream entrada(texto);
  for (std::string l; std::getline(entrada, l);) v.push_back(l);
  return v;
}

// A staged install (`cmake --install --prefix /usr` with DESTDIR), once for
// the tests of this process.
class Instalado : public ::testing::Test {
 protected:
  // Installs once for the whole suite into DESTDIR under a temporary folder. A failure is kept as
  // text rather than asserted here, so that `SetUp` can fail every test with the install's output.
  static void SetUpTestSuite() {
    pasta_ = new tests::PastaTemporaria;
    raiz_ = new fs::path(pasta_->caminho() / "raiz");
    const auto r = tests::executa({GRAVEX_CMAKE, "--install", kBuild, "--prefix", "/usr"},
                                  {{"DESTDIR", raiz_->string()}});
    falha_ = new std::string(r.codigo == 0 ? "" : r.saida + r.erros);
  }
  static void TearDownTestSuite() {
    delete falha_;
    delete raiz_;
    delete pasta_;
  }
  // An ASSERT in SetUp stops the test body from running against a missing install.
  void SetUp() override { ASSERT_EQ(*falha_, "") << "cmake --install failed"; }
  static fs::path raiz() { return *raiz_; }
  static const tests::PastaTemporaria& pasta() { return *pasta_; }

 private:
  static inline tests::PastaTemporaria* pasta_ = nullptr;
  static inline fs::path* raiz_ = nullptr;
  static inline std::string* falha_ = nullptr;
};

TEST_F(Instalado, CadaArquivoEmSeuLugarENadaMais) {
  std::set<std::string> achados;
  for (const auto& e : fs::recursive_directory_iterator(raiz()))
    if (!e.is_directory() || e.is_symlink()) achados.insert(e.path().lexically_relative(raiz()).string());
  EXPECT_EQ(achados, arquivosEsperados());

  // The PATH entries are relative links into the private folder.
  for (const auto& p : kProgramas) {
    const auto link = raiz() / "usr/bin" / p;
    ASSERT_TRUE(fs::is_symlink(link)) << p;
    // A relative target keeps the link valid wherever the tree is unpacked.
    EXPECT_EQ(fs::read_symlink(link), fs::path("../lib/gravexmerak") / p);
    struct stat st {};
    ASSERT_EQ(stat((raiz() / "usr/lib/gravexmerak" / p).c_str(), &st), 0);
    // The 07777 mask also keeps the setuid, setgid and sticky bits, so they must be off.
    EXPECT_EQ(st.st_mode & 07777, 0755u) << p;
  }
  struct stat st {};
  ASSERT_EQ(stat((raiz() / "usr/share/doc/gravexmerak/copyright").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(Instalado, ProgramasRodamPeloPathEAchamABibliotecaInstalada) {
  const auto bin = raiz() / "usr/bin";
  const std::map<std::string, std::string> simulada{{"GRAVEX_CONF", tests::mapaSimulado(pasta()).string()}};

  // A Local reading binds libGravex.so beside the real program, not beside the link.
  const auto leitura = tests::executa({(bin / "gravex").string(), "read", "--port", "COM1"}, simulada);
  EXPECT_EQ(leitura.codigo, 0) << leitura.erros;
  EXPECT_GT(leitura.saida.size(), 1u);
  EXPECT_EQ(leitura.saida.back(), '\n');

  // The installed program and library find the installed catalog.
  const auto semPorta = tests::executa({(bin / "gravex").string(), "read", "--port", "COM9"},
                                       {{"GRAVEX_CONF", tests::mapaSimulado(pasta()).string()},
                                        {"LANGUAGE", "pt_BR"}, {"LC_ALL", "C.UTF-8"}});
  // `rfind(..., 0) == 0` is a starts-with test. LANGUAGE=pt_BR makes the message come from the
  // installed pt_BR catalog.
  EXPECT_EQ(semPorta.erros.rfind("gravex: Não foi possível abrir a porta serial COM9: porta desconhecida", 0), 0u)
      << semPorta.erros;

  // The service from its installed place, read through the installed command.
  tests::Processo servico((bin / "gravex-service").string(),
                          {"--listen", "127.0.0.1:0", "--state", (pasta() / "estado").string()}, simulada);
  // The service prints its URL as its first line. Listening on port 0 lets the system choose the
  // port.
  const std::string url = servico.linha();
  ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << servico.erros();
  const auto remota = tests::executa({(bin / "gravex").string(), "read", "--url", url});
  EXPECT_EQ(remota.codigo, 0) << remota.erros;
  EXPECT_GT(remota.saida.size(), 1u);
  servico.termina(SIGTERM);

  const auto emulador = tests::executa({(bin / "gravex-scale-emulator").string(), "--help"});
  EXPECT_EQ(emulador.codigo, 0) << emulador.erros;

  // Every program and the library: the loader resolves all they need (ldd
  // takes $ORIGIN from the path it is given, so the real files); run through
  // their links, the test tools take libGravex.so from their own folder.
  const auto privada = fs::canonical(raiz() / "usr/lib/gravexmerak");
  std::vector<fs::path> objetos{privada / "libGravex.so"};
  for (const auto& p : kProgramas) objetos.push_back(privada / p);
  for (const auto& objeto : objetos) {
    const auto r = tests::executa({"ldd", objeto.string()});
    EXPECT_EQ(r.codigo, 0) << objeto << r.erros;
    EXPECT_EQ(r.saida.find("not found"), std::string::npos) << objeto << "\n" << r.saida;
  }
  for (const char* ferramenta : {"TesteGravex", "TesteGravexPorta"}) {
    // LD_TRACE_LOADED_OBJECTS makes the glibc loader list dependencies instead of running the
    // program. Run through the usr/bin link, this shows where libGravex.so is taken from.
    const auto r = tests::executa({(bin / ferramenta).string()}, {{"LD_TRACE_LOADED_OBJECTS", "1"}});
    EXPECT_EQ(r.codigo, 0) << r.erros;
    EXPECT_NE(r.saida.find("libGravex.so => " + (privada / "libGravex.so").string()), std::string::npos)
        << ferramenta << "\n" << r.saida;
  }
}

TEST_F(Instalado, MenusIconesEMetadadosValidos) {
  for (const auto& j : kJanelas) {
    const auto arquivo = raiz() / "usr/share/applications" / (kPrefixo + "." + j + ".desktop");
    const auto r = tests::executa({"desktop-file-validate", arquivo.string()});
    EXPECT_EQ(r.codigo, 0) << j;
    // Any output at all fails, warnings included.
    EXPECT_EQ(r.saida + r.erros, "") << j;
  }
  // The tree as a whole: the metadata, the desktop file it launches and the icon it names.
  const auto r = tests::executa({"appstreamcli", "validate-tree", "--no-net", (raiz() / "usr").string()});
  EXPECT_EQ(r.codigo, 0) << r.saida << r.erros;
  for (const auto& j : kComMetadados) {
    const auto so = tests::executa(
        {"appstreamcli", "validate", "--no-net", (raiz() / "usr/share/metainfo" / (kPrefixo + "." + j + ".metainfo.xml")).string()});
    EXPECT_EQ(so.codigo, 0) << j << "\n" << so.saida << so.erros;
  }
}

// The manual pages as built: they render without a warning and name every
// option the program's own --help names.
TEST(Manuais, RenderizamSemAvisoECobremCadaOpcaoDoHelp) {
  // For each program, the --help invocations whose options its manual must name. An empty list
  // only checks that the manual renders.
  const std::map<std::string, std::vector<std::vector<std::string>>> ajudas = {
      {"gravex",
       {{"--help"}, {"read", "--help"}, {"config", "get", "--help"}, {"config", "set", "--help"}, {"ports", "--help"},
        {"map", "--help"}, {"watch", "--help"}, {"monitor", "--help"}, {"detect", "--help"}, {"tare", "--help"},
        {"zero", "--help"}, {"verify", "--help"}, {"report", "--help"}}},
      {"gravex-service", {{"--help"}}},
      {"gravex-scale-emulator", {{"--help"}}},
      {"GravexMerak", {}},
      {"TesteGravex", {}},
      {"TesteGravexPorta", {}},
      {"GravexBancada", {{"--help"}}},
  };
  for (const auto& [programa, pedidos] : ajudas) {
    const auto manual = kBuild + "/packaging/man/" + programa + ".1.gz";
    // `-l` renders the built file directly and `--warnings` sends formatting warnings to stderr. A
    // fixed width keeps the output stable.
    const auto r = tests::executa({"man", "--warnings", "-l", manual}, {{"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(r.codigo, 0) << programa;
    EXPECT_EQ(r.erros, "") << programa;
    EXPECT_NE(r.saida.find("NAME"), std::string::npos) << programa;
    // man hyphenates and justifies: compare words without either.
    std::string texto = std::regex_replace(r.saida, std::regex("\u2010|\u2011|\u2212"), "-");
    for (const auto& pedido : pedidos) {
      std::vector<std::string> args{std::string(GRAVEX_BIN_DIR) + "/" + programa};
      args.insert(args.end(), pedido.begin(), pedido.end());
      const auto ajuda = tests::executa(args);
      const std::string todo = ajuda.saida + ajuda.erros;
      const std::regex opcao("--[a-z][a-z-]*");
      for (auto it = std::sregex_iterator(todo.begin(), todo.end(), opcao); it != std::sregex_iterator(); ++it)
        EXPECT_NE(texto.find(it->str()), std::string::npos) << programa << ": " << it->str() << " is not in its manual";
    }
  }
}

TEST(Biblioteca, ExportaSoAsFuncoesCDoContratoEAsNossas) {
  // Lists the dynamic symbols the library defines. Each line ends with the symbol name after its
  // last space.
  const auto r = tests::executa({"nm", "-D", "--defined-only", GRAVEX_BIBLIOTECA});
  ASSERT_EQ(r.codigo, 0) << r.erros;
  std::set<std::string> exportados;
  for (const auto& l : linhas(r.saida)) exportados.insert(l.substr(l.rfind(' ') + 1));
  EXPECT_EQ(exportados, (std::set<std::string>{"_AlteraModeloBalanca", "_AlteraModoOperacao", "_AbrePortaSerial",
                                               "_Gravex", "_FechaPortaSerial", "GravexMotivo", "GravexAvisos",
                                               "GravexLeitura", "GravexTara", "GravexZero", "GravexAbreSemEspera",
                                               // the instance interface
                                               "GravexCriaBalanca", "GravexDestroiBalanca", "GravexBalancaModelo",
                                               "GravexBalancaModo", "GravexBalancaAbre", "GravexBalancaAbreSemEspera",
                                               "GravexBalancaLe", "GravexBalancaFecha", "GravexBalancaMotivo",
                                               "GravexBalancaLeitura", "GravexBalancaComanda", "GravexPortaAceita"}));
}

// What bash offers after the words typed so far (the last one unfinished).
std::vector<std::string> completa(const std::vector<std::string>& palavras) {
  // Sources bash_completion and then the completion file, which is passed as $1. The remaining
  // arguments become COMP_WORDS, and `_gravex` is called with the current and previous words.
  // COMPREPLY is printed sorted.
  const std::string script =
      "source /usr/share/bash-completion/bash_completion; source \"$1\"; shift\n"
      "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMP_LINE=\"$*\"; COMP_POINT=${#COMP_LINE}\n"
      "_gravex gravex \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "printf '%s\\n' \"${COMPREPLY[@]}\" | sort\n";
  std::vector<std::string> args{"bash", "-c", script, "bash", kFonte + "/packaging/completion/gravex"};
  args.insert(args.end(), palavras.begin(), palavras.end());
  const auto r = tests::executa(args);
  EXPECT_EQ(r.erros, "");
  auto v = linhas(r.saida);
  // An empty COMPREPLY still makes printf print one blank line, so blank lines are dropped.
  v.erase(std::remove(v.begin(), v.end(), ""), v.end());
  return v;
}

TEST(Completar, ComandosOpcoesEValores) {
  if (!fs::exists("/usr/share/bash-completion/bash_completion")) GTEST_SKIP() << "bash-completion is not installed";
  using V = std::vector<std::string>;
  // Each expected list is sorted to match `completa`. An empty one means nothing should be
  // offered, as for a free-text value after --url.
  const std::vector<std::pair<V, V>> casos = {
      {{"gravex", "r"}, {"read", "records", "report"}},
      {{"gravex", "verify", "COM1", "--class", ""}, {"I", "II", "III", "IIII"}},
      {{"gravex", "verify", "COM1", "--model", ""}, {}},
      {{"gravex", "c"}, {"config"}},
      {{"gravex", "config", "s"}, {"set"}},
      {{"gravex", "read", "--po"}, {"--port"}},
      {{"gravex", "read", "--port", "COM"}, {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"}},
      {{"gravex", "read", "--model", ""}, {"0", "1", "2", "3", "4", "5", "6"}},
      {{"gravex", "read", "--port", "COM3", "--mo"}, {"--mode", "--model"}},
      {{"gravex", "config", "get", "--"}, {"--help", "--json", "--password-file", "--url", "--user"}},
      {{"gravex", "config", "set", "--url", "http://h", "--m"}, {"--mode", "--model"}},
      {{"gravex", "read", "--url", ""}, {}},
      {{"gravex", "p"}, {"ports"}},
      {{"gravex", "map", "--"}, {"--help", "--remove", "--system"}},
      {{"gravex", "watch", "--c"}, {"--count"}},
      {{"gravex", "watch", "--u"}, {"--url", "--user"}},
      {{"gravex", "m"}, {"map", "monitor"}},
      {{"gravex", "detect", "--write", "COM"}, {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"}},
      {{"gravex", "watch", "--mode", ""}, {"0", "1"}},
      {{"gravex", "read", "--st"}, {"--stable"}},
      {{"gravex", "t"}, {"tare"}},
      {{"gravex", "zero", "--"}, {"--help", "--library", "--port"}},
  };
  for (const auto& [palavras, esperado] : casos) {
    std::string linha;
    for (const auto& p : palavras) linha += p + " ";
    EXPECT_EQ(completa(palavras), esperado) << linha;
  }
}

// The completion stays true to the program: every command 'gravex --help'
// lists is offered, and after each command every option its own --help lists.
TEST(Completar, OfereceCadaComandoECadaOpcaoDoHelp) {
  if (!fs::exists("/usr/share/bash-completion/bash_completion")) GTEST_SKIP() << "bash-completion is not installed";
  // An empty LANGUAGE with C.UTF-8 gives the untranslated help, whose "Commands:" heading the
  // parser relies on.
  const std::map<std::string, std::string> ingles = {{"LANGUAGE", ""}, {"LC_ALL", "C.UTF-8"}};
  const auto ajuda = [&](std::vector<std::string> comando) {
    comando.insert(comando.begin(), std::string(GRAVEX_BIN_DIR) + "/gravex");
    comando.push_back("--help");
    return tests::executa(comando, ingles).saida;
  };
  // The names under "Commands:", and the options that begin a line.
  const auto comandosDe = [](const std::string& texto) {
    std::vector<std::string> nomes;
    bool dentro = false;
    for (const auto& l : linhas(texto)) {
      if (l == "Commands:") dentro = true;
      else if (l.empty()) dentro = false;
      else if (dentro) nomes.push_back(l.substr(2, l.find(' ', 2) - 2));
    }
    return nomes;
  };
  const auto opcoesDe = [](const std::string& texto) {
    std::vector<std::string> opcoes;
    // Takes options that start a line after two spaces, allowing a leading "-h,".
    const std::regex opcao("^  (?:-h,)?(--[a-z][a-z-]*)");
    for (const auto& l : linhas(texto))
      if (std::smatch m; std::regex_search(l, m, opcao)) opcoes.push_back(m[1]);
    return opcoes;
  };
  // A stack of command paths still to check. A command with subcommands has each of them offered
  // and then pushed; any other command must offer every option of its help after "--".
  std::vector<std::vector<std::string>> pendentes;
  for (const auto& c : comandosDe(ajuda({}))) pendentes.push_back({c});
  // Fewer than 9 top-level commands means the help was not parsed.
  ASSERT_GE(pendentes.size(), 9u);
  const auto primeiros = completa({"gravex", ""});
  for (const auto& p : pendentes)
    EXPECT_NE(std::find(primeiros.begin(), primeiros.end(), p.front()), primeiros.end()) << p.front();
  while (!pendentes.empty()) {
    const auto comando = pendentes.back();
    pendentes.pop_back();
    const std::string texto = ajuda(comando);
    std::vector<std::string> palavras{"gravex"};
    palavras.insert(palavras.end(), comando.begin(), comando.end());
    const auto subs = comandosDe(texto);
    if (!subs.empty()) {
      palavras.push_back("");
      const auto oferecidos = completa(palavras);
      for (const auto& s : subs) {
        EXPECT_NE(std::find(oferecidos.begin(), oferecidos.end(), s), oferecidos.end()) << comando.front() << " " << s;
        auto mais = comando;
        mais.push_back(s);
        pendentes.push_back(mais);
      }
      continue;
    }
    palavras.push_back("--");
    const auto oferecidas = completa(palavras);
    for (const auto& o : opcoesDe(texto))
      EXPECT_NE(std::find(oferecidas.begin(), oferecidas.end(), o), oferecidas.end()) << palavras[1] << ": " << o;
  }
}

TEST(ServicoDoSistema, UnidadeEndurecida) {
  if (!tests::existe("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  const auto unidade = kFonte + "/packaging/systemd/gravex-service.service";
  // `--offline=yes` scores the unit file itself. An exposure above 2.0 fails.
  const auto r = tests::executa({"systemd-analyze", "security", "--offline=yes", "--no-pager", unidade});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.saida, m, std::regex("Overall exposure level for gravex-service.service: ([0-9.]+)")))
      << r.saida << r.erros;
  EXPECT_LE(std::stod(m[1]), 2.0) << r.saida;
}

// The package's maintainer scripts as dpkg runs them, under DPKG_ROOT on a
// root of our own: an administrator's "systemctl enable" is masked by a
// removal, and a purge takes its links, the mask and the service's state, so
// nothing of the service stays in /etc or /var.
TEST(ServicoDoSistema, RemocaoMascaraEPurgaLevaAtivacaoEEstado) {
  if (!tests::existe("deb-systemd-helper") || !tests::existe("systemctl"))
    GTEST_SKIP() << "deb-systemd-helper or systemctl is not installed";
  tests::PastaTemporaria pasta;
  const auto raiz = pasta.caminho() / "raiz";
  const auto unidade = raiz / "usr/lib/systemd/system/gravex-service.service";
  fs::create_directories(unidade.parent_path());
  fs::copy_file(kFonte + "/packaging/systemd/gravex-service.service", unidade);
  // Runs a maintainer script with sh against the staged root. `versao` is passed even when empty,
  // as an empty argument.
  const auto roda = [&](const std::string& script, const std::string& acao, const std::string& versao = "") {
    const auto r = tests::executa({"sh", kFonte + "/packaging/debian/" + script, acao, versao},
                                  {{"DPKG_ROOT", raiz.string()},
                                   {"DPKG_MAINTSCRIPT_PACKAGE", "gravexmerak"},
                                   {"DPKG_MAINTSCRIPT_NAME", script}});
    EXPECT_EQ(r.codigo, 0) << script << " " << acao << ": " << r.saida << r.erros;
  };

  roda("postinst", "configure");
  // `--root` makes the wants link inside the staged root, standing in for an administrator's
  // enable.
  const auto ativa = tests::executa({"systemctl", "--root=" + raiz.string(), "enable", "gravex-service.service"});
  ASSERT_EQ(ativa.codigo, 0) << ativa.erros;
  const auto mascara = raiz / "etc/systemd/system/gravex-service.service";
  ASSERT_TRUE(fs::is_symlink(raiz / "etc/systemd/system/multi-user.target.wants/gravex-service.service"));
  // The configuration word as systemd keeps it for the dynamic user.
  fs::create_directories(raiz / "var/lib/private/gravex-service");
  tests::escreveArquivo(raiz / "var/lib/private/gravex-service/configuracao", "41\n");
  fs::create_directory_symlink("private/gravex-service", raiz / "var/lib/gravex-service");

  roda("prerm", "remove");
  fs::remove(unidade);  // dpkg removes the files between the two
  roda("postrm", "remove");
  ASSERT_TRUE(fs::is_symlink(mascara));
  // After remove, a link to /dev/null masks the unit.
  EXPECT_EQ(fs::read_symlink(mascara), "/dev/null");

  roda("postrm", "purge");
  std::vector<std::string> restos;
  for (const auto& e : fs::recursive_directory_iterator(raiz))
    if (!e.is_directory() || e.is_symlink()) restos.push_back(e.path().lexically_relative(raiz).string());
  // After purge, only directories may remain.
  EXPECT_EQ(restos, std::vector<std::string>{});
}

// A package that ./package (or cpack) left in the build folder holds exactly
// the installed files and says what it is.
TEST(Pacote, ConteudoECampos) {
  std::vector<fs::path> pacotes;
  // Exactly one matching package is accepted. None skips the test, and more than one fails it.
  for (const auto& e : fs::directory_iterator(kBuild))
    if (std::regex_match(e.path().filename().string(), std::regex(R"(gravexmerak_.*\.deb)")))
      pacotes.push_back(e.path());
  if (pacotes.empty()) GTEST_SKIP() << "no gravexmerak_*.deb in " << kBuild;
  ASSERT_EQ(pacotes.size(), 1u);
  const auto deb = pacotes[0].string();

  const auto lista = tests::executa({"dpkg-deb", "--contents", deb});
  ASSERT_EQ(lista.codigo, 0) << lista.erros;
  std::set<std::string> arquivos;
  // Installed-Size by dpkg-gencontrol's rule: each regular file in KiB
  // rounded up, every other entry (folder, link) 1 KiB; a link is never its
  // target's size again.
  long long kib = 0;
  for (const auto& l : linhas(lista.saida)) {
    std::istringstream campos(l);
    std::string permissoes, dono;
    long long tamanho = 0;
    campos >> permissoes >> dono >> tamanho;
    // The line for the "./" root entry is not counted. A regular file rounds up, so 1025 bytes
    // counts as 2 KiB; every other entry counts as 1.
    if (!l.empty() && l.substr(l.size() - 2) != "./")
      kib += permissoes[0] == '-' ? (tamanho + 1023) / 1024 : 1;
    // Folders count toward the size but are not in the file list.
    if (l.empty() || l[0] == 'd') continue;
    // "lrwxrwxrwx root/root 0 2025-01-01 12:00 ./usr/bin/gravex -> ../lib/..."
    std::smatch m;
    // Captures the path after "./" and drops a link's " -> target" part.
    ASSERT_TRUE(std::regex_search(l, m, std::regex(R"( \./(\S+)( -> .*)?$)"))) << l;
    arquivos.insert(m[1]);
    EXPECT_NE(l.find(" root/root "), std::string::npos) << l;
  }
  EXPECT_EQ(arquivos, arquivosEsperados());

  const auto campos = tests::executa({"dpkg-deb", "--field", deb, "Package", "Version", "Section", "Depends", "Recommends"});
  EXPECT_NE(campos.saida.find("Package: gravexmerak\n"), std::string::npos) << campos.saida;
  EXPECT_NE(campos.saida.find(std::string("Version: ") + GRAVEX_VERSAO + "\n"), std::string::npos) << campos.saida;
  EXPECT_NE(campos.saida.find("Section: electronics\n"), std::string::npos) << campos.saida;
  for (const char* biblioteca : {"libqt6widgets6", "libmosquitto1", "libssl3", "libcurl4", "libserialport0",
                                  "libpugixml1v5", "libcrypt1", "qt6-qpa-plugins"})
    EXPECT_NE(campos.saida.find(biblioteca), std::string::npos) << biblioteca << " in " << campos.saida;
  EXPECT_TRUE(std::regex_search(campos.saida, std::regex("Recommends: [^\n]*qt6-translations-l10n"))) << campos.saida;
  const auto tamanho = tests::executa({"dpkg-deb", "--field", deb, "Installed-Size"});
  // The control field must equal the sum computed above, followed by a newline.
  EXPECT_EQ(tamanho.saida, std::to_string(kib) + "\n");
  const auto controle = tests::executa({"sh", "-c", "dpkg-deb --ctrl-tarfile \"$0\" | tar -t", deb});
  for (const char* script : {"./postinst", "./prerm", "./postrm"})
    EXPECT_NE(controle.saida.find(script), std::string::npos) << script << " in " << controle.saida;

  if (!tests::existe("lintian")) return;
  const auto lintian = tests::executa({"lintian", deb});
  // Only lines starting with "E: " fail. Warnings pass, and a missing lintian skips this check.
  for (const auto& l : linhas(lintian.saida)) EXPECT_NE(l.rfind("E: ", 0), 0u) << l;
}

}  // namespace
