// The settings file over real files: bytes before -> one operation -> the
// value read, or the bytes after. One case per trap of the format.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/ArquivoIni.h"
#include "platform/Erros.h"

namespace fs = std::filesystem;
using platform::ArquivoIni;

namespace {

// Every test uses this one file name. falhaAoGravar expects the failure message to carry exactly
// this name, not the full path.
constexpr const char* kNome = "GravexMerak.ini";
// The three bytes that the MarcaUtf8 and SoAMarcaUtf8 cases put at the start of the file. A read
// skips them, and a write must keep them in front of the text it produces.
const std::string kBom = "\xEF\xBB\xBF";

// A fresh folder per test, removed afterwards.
class Pasta {
 public:
  // mkdtemp fills in the XXXXXX in place, so it needs the writable buffer from modelo.data(). If
  // it fails, the constructor throws rather than letting a test run in a folder it does not own.
  Pasta() {
    std::string modelo = (fs::temp_directory_path() / "ini.XXXXXX").string();
    if (!::mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp");
    raiz_ = modelo;
  }
  ~Pasta() {
    std::error_code e;
    // Owner permissions go back on the root first, so remove_all can descend even after a test has
    // changed them. The error_code overloads keep the destructor from throwing.
    fs::permissions(raiz_, fs::perms::owner_all, fs::perm_options::add, e);
    fs::remove_all(raiz_, e);
  }
  const fs::path& raiz() const { return raiz_; }

 private:
  fs::path raiz_;
};

// Binary mode writes "\r\n" and a lone "\r" byte for byte, and adds no newline of its own. An
// existing file is truncated first.
void escreve(const fs::path& arquivo, const std::string& bytes) {
  std::ofstream(arquivo, std::ios::binary) << bytes;
}

// Returns nullopt when nothing exists at the path. That lets a result be compared directly with
// Caso::antes, where nullopt means no file. So after a read of a missing file, the file must still
// be missing. The binary read keeps every CR byte for the byte-exact comparisons.
std::optional<std::string> conteudo(const fs::path& arquivo) {
  if (!fs::exists(arquivo)) return std::nullopt;
  std::ifstream f(arquivo, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

enum class Op { LeTexto, LeInteiro, GravaTexto, GravaInteiro };

// One row of the table: the file's bytes before, one operation on one section and key, and the
// outcome. The outcome is either the value read or the whole file afterwards.
struct Caso {
  const char* nome;
  std::optional<std::string> antes;  // empty: no file
  Op op;
  const char* secao;
  const char* chave;
  std::string argumento;  // default of a read, value of a write (integers in decimal)
  std::string esperado;   // value read (integers in decimal), or the file's bytes after a write
};

// gtest prints a parameter through this overload, so a failing case shows its name instead of a
// dump of its bytes.
void PrintTo(const Caso& c, std::ostream* os) { *os << c.nome; }

// The names state each rule. In the write cases, a line the writer adds always ends in "\r\n",
// whatever the file's other lines use. Untouched lines keep their own endings; SecaoNovaAposLF,
// for example, keeps its "\n" lines.
const Caso kCasos[] = {
    // --- reading -----------------------------------------------------------
    {"SemArquivoDaOPadrao", std::nullopt, Op::LeTexto, "Configuracao", "URL", "padrao", "padrao"},
    {"SemSecaoDaOPadrao", "[Outra]\r\nURL=x\r\n", Op::LeTexto, "Configuracao", "URL", "p", "p"},
    {"SemChaveDaOPadrao", "[Configuracao]\r\nIPortaSerial=1\r\n", Op::LeTexto, "Configuracao", "URL", "p", "p"},
    {"NomesEmQualquerCaixa", "[cOnFiGuRaCaO]\r\nurl=x\r\n", Op::LeTexto, "Configuracao", "URL", "", "x"},
    {"BrancosEmVoltaDeNomesEValores", " \t[ Configuracao \t] \r\n \t URL \t=\t http://a b \t\r\n", Op::LeTexto,
     "Configuracao", "URL", "", "http://a b"},
    {"AspasDuplasSaem", "[C]\r\nURL=\"  a;b  \"\r\n", Op::LeTexto, "C", "URL", "", "  a;b  "},
    {"AspasSimplesSaem", "[C]\r\nURL= 'x' \r\n", Op::LeTexto, "C", "URL", "", "x"},
    {"SoUmParDeAspasSai", "[C]\r\nURL=\"\"x\"\"\r\n", Op::LeTexto, "C", "URL", "", "\"x\""},
    {"AspasDiferentesFicam", "[C]\r\nURL=\"x'\r\n", Op::LeTexto, "C", "URL", "", "\"x'"},
    {"AspaSozinhaFica", "[C]\r\nURL=\"\r\n", Op::LeTexto, "C", "URL", "", "\""},
    {"AspasSoNumLadoFicam", "[C]\r\nURL=\"x\r\n", Op::LeTexto, "C", "URL", "", "\"x"},
    {"ComentarioNoInicioDaLinha", "[C]\r\n;URL=a\r\n \t; URL=b\r\nURL=c\r\n", Op::LeTexto, "C", "URL", "", "c"},
    {"PontoEVirgulaNoValorEDado", "[C]\r\nURL=a ; b\r\n", Op::LeTexto, "C", "URL", "", "a ; b"},
    {"CerquilhaEDado", "[C]\r\n#URL=a\r\nURL=#b\r\n", Op::LeTexto, "C", "URL", "", "#b"},
    {"CerquilhaFazParteDaChave", "[C]\r\n#URL=a\r\n", Op::LeTexto, "C", "#URL", "", "a"},
    {"ChaveTerminaNoPrimeiroIgual", "[C]\r\nURL=http://h/s?a=1&b==2\r\n", Op::LeTexto, "C", "URL", "",
     "http://h/s?a=1&b==2"},
    {"LinhaSemIgualNaoEChave", "[C]\r\nURL\r\nURL=z\r\n", Op::LeTexto, "C", "URL", "p", "z"},
    {"SoLinhaSemIgualDaOPadrao", "[C]\r\nURL\r\n", Op::LeTexto, "C", "URL", "p", "p"},
    {"BrancoDentroDoNomeConta", "[C]\r\nU RL=x\r\n", Op::LeTexto, "C", "URL", "p", "p"},
    {"PrimeiraDeDuasChavesVale", "[C]\r\nURL=a\r\nurl=b\r\n", Op::LeTexto, "C", "URL", "", "a"},
    {"SoAPrimeiraDeDuasSecoesConta", "[C]\r\nA=1\r\n[c]\r\nURL=x\r\n", Op::LeTexto, "C", "URL", "p", "p"},
    {"SoLF", "[C]\nA=1\nURL=x\n", Op::LeTexto, "C", "URL", "", "x"},
    {"SoCR", "[C]\rA=1\rURL=x\rB=2", Op::LeTexto, "C", "URL", "", "x"},
    {"CRNaoEntraNoValor", "[C]\r\nURL=x\r\r\nB=2", Op::LeTexto, "C", "URL", "", "x"},
    {"UltimaLinhaSemFim", "[C]\r\nURL=x", Op::LeTexto, "C", "URL", "", "x"},
    {"CabecalhoTerminaNoPrimeiroColchete", "[C]]x=1\r\nURL=y\r\n", Op::LeTexto, "C", "URL", "", "y"},
    {"RestoDoCabecalhoNaoEChave", "[C] x=1\r\nURL=y\r\n", Op::LeTexto, "C", "x", "p", "p"},
    // A header that never closes still opens its section, named up to the
    // line's end: the keys below it are that section's, not the one before.
    {"ColcheteSemFechoAbreSecao", "[C]\r\n[quebrado\r\nURL=x\r\n", Op::LeTexto, "C", "URL", "p", "p"},
    {"CabecalhoSemFechoEOCabecalho", "[Configuracao\r\nURL=x\r\n", Op::LeTexto, "Configuracao", "URL", "", "x"},
    {"CabecalhoSemFechoAteOFimDaLinha", " [ Configuracao \t\nURL=x\n", Op::LeTexto, "Configuracao", "URL", "",
     "x"},
    {"AntesDaPrimeiraSecaoNaoConta", "URL=x\r\n[C]\r\nA=1\r\n", Op::LeTexto, "C", "URL", "p", "p"},
    {"ValorVazioEValor", "[C]\r\nURL=\r\n", Op::LeTexto, "C", "URL", "padrao", ""},
    {"AspasVaziasSaoValorVazio", "[C]\r\nURL=\"\"\r\n", Op::LeTexto, "C", "URL", "padrao", ""},
    {"MarcaUtf8Pulada", kBom + "[C]\r\nURL=x\r\n", Op::LeTexto, "C", "URL", "", "x"},

    // --- integers -----------------------------------------------------------
    {"InteiroNegativo", "[C]\r\nI=-1\r\n", Op::LeInteiro, "C", "I", "0", "-1"},
    {"InteiroComMais", "[C]\r\nI=+7\r\n", Op::LeInteiro, "C", "I", "0", "7"},
    {"InteiroEntreBrancos", "[C]\r\nI = \t42 \r\n", Op::LeInteiro, "C", "I", "0", "42"},
    {"InteiroEntreAspas", "[C]\r\nI=\"42\"\r\n", Op::LeInteiro, "C", "I", "0", "42"},
    {"InteiroMaximo", "[C]\r\nI=2147483647\r\n", Op::LeInteiro, "C", "I", "0", "2147483647"},
    {"InteiroMinimo", "[C]\r\nI=-2147483648\r\n", Op::LeInteiro, "C", "I", "0", "-2147483648"},
    {"InteiroComZerosAEsquerda", "[C]\r\nI=0007\r\n", Op::LeInteiro, "C", "I", "0", "7"},
    {"InteiroAusente", "[C]\r\n", Op::LeInteiro, "C", "I", "5", "5"},
    {"InteiroVazio", "[C]\r\nI=\r\n", Op::LeInteiro, "C", "I", "5", "5"},
    {"InteiroLetras", "[C]\r\nI=abc\r\n", Op::LeInteiro, "C", "I", "5", "5"},
    {"InteiroComLetraNoFim", "[C]\r\nI=42A\r\n", Op::LeInteiro, "C", "I", "5", "5"},
    {"InteiroComExpoente", "[C]\r\nI=1e3\r\n", Op::LeInteiro, "C", "I", "5", "5"},
    {"InteiroComPonto", "[C]\r\nI=1.0\r\n", Op::LeInteiro, "C", "I", "5", "5"},
    {"InteiroAcimaDoMaximo", "[C]\r\nI=2147483648\r\n", Op::LeInteiro, "C", "I", "5", "5"},
    {"InteiroAbaixoDoMinimo", "[C]\r\nI=-2147483649\r\n", Op::LeInteiro, "C", "I", "5", "5"},
    {"InteiroDe33Bits", "[C]\r\nI=4294967296\r\n", Op::LeInteiro, "C", "I", "5", "5"},
    {"InteiroMuitoLongo", "[C]\r\nI=99999999999999999999999\r\n", Op::LeInteiro, "C", "I", "5", "5"},
    {"InteiroHexadecimal", "[C]\r\nI=0x10\r\n", Op::LeInteiro, "C", "I", "5", "5"},
    {"InteiroHexadecimalComCifrao", "[C]\r\nI=$10\r\n", Op::LeInteiro, "C", "I", "5", "5"},
    {"InteiroSoSinal", "[C]\r\nI=-\r\n", Op::LeInteiro, "C", "I", "5", "5"},
    {"InteiroComBrancoNoMeio", "[C]\r\nI=4 2\r\n", Op::LeInteiro, "C", "I", "5", "5"},
    {"InteiroComBrancoDepoisDoSinal", "[C]\r\nI=- 1\r\n", Op::LeInteiro, "C", "I", "5", "5"},
    {"InteiroComBrancoDentroDasAspas", "[C]\r\nI=\" 1\"\r\n", Op::LeInteiro, "C", "I", "5", "5"},

    // --- writing ------------------------------------------------------------
    {"ArquivoNovo", std::nullopt, Op::GravaTexto, "Configuracao", "URL", "http://h/x",
     "[Configuracao]\r\nURL=http://h/x\r\n"},
    {"ArquivoVazio", "", Op::GravaTexto, "C", "K", "v", "[C]\r\nK=v\r\n"},
    {"SoAMarcaUtf8", kBom, Op::GravaTexto, "C", "K", "v", kBom + "[C]\r\nK=v\r\n"},
    {"MarcaUtf8Mantida", kBom + "[C]\r\nK=1\r\n", Op::GravaTexto, "C", "K", "2", kBom + "[C]\r\nK=2\r\n"},
    {"SubstituiMantendoOResto",
     "; feito a mao\n[Outra]\nURL=fora\n\n  [CONFIGURACAO]  ; x\n\t url  =  antigo  \n; fim\nB=2\n",
     Op::GravaTexto, "Configuracao", "URL", "novo",
     "; feito a mao\n[Outra]\nURL=fora\n\n  [CONFIGURACAO]  ; x\n\t url=novo\r\n; fim\nB=2\n"},
    {"SubstituiUltimaLinhaSemFim", "[C]\r\nK=a", Op::GravaTexto, "C", "K", "b", "[C]\r\nK=b\r\n"},
    {"SubstituiEntreCRs", "[C]\rK=a\rB=1", Op::GravaTexto, "C", "K", "b", "[C]\rK=b\r\nB=1"},
    {"SubstituiSoAPrimeiraDeDuasChaves", "[C]\r\nK=a\r\nk=b\r\n", Op::GravaTexto, "C", "K", "c",
     "[C]\r\nK=c\r\nk=b\r\n"},
    {"ComentarioComChaveNaoESubstituido", "[C]\r\n;K=0\r\nK=1\r\n", Op::GravaTexto, "C", "K", "2",
     "[C]\r\n;K=0\r\nK=2\r\n"},
    {"ChaveNovaDepoisDaUltimaChave", "[C]\r\nA=1\r\n; c\r\n\r\n[D]\r\nX=1\r\n", Op::GravaTexto, "C", "B", "2",
     "[C]\r\nA=1\r\nB=2\r\n; c\r\n\r\n[D]\r\nX=1\r\n"},
    {"ChaveNovaDepoisDeChaveComLF", "[C]\nA=1\nlixo\n[D]\n", Op::GravaTexto, "C", "B", "2",
     "[C]\nA=1\nB=2\r\nlixo\n[D]\n"},
    {"ChaveNovaEmSecaoSemChaves", "[C]\r\n\r\n[D]\r\n", Op::GravaTexto, "C", "B", "2",
     "[C]\r\nB=2\r\n\r\n[D]\r\n"},
    {"ChaveNovaAposCabecalhoSemFim", "[C]", Op::GravaTexto, "C", "B", "2", "[C]\r\nB=2\r\n"},
    {"ChaveNovaAposChaveSemFim", "[C]\r\nA=1", Op::GravaTexto, "C", "B", "2", "[C]\r\nA=1\r\nB=2\r\n"},
    {"ChaveNovaNaPrimeiraDeDuasSecoes", "[C]\r\nA=1\r\n[c]\r\nB=1\r\n", Op::GravaTexto, "C", "B", "2",
     "[C]\r\nA=1\r\nB=2\r\n[c]\r\nB=1\r\n"},
    {"SecaoNovaNoFim", "[D]\r\nX=1\r\n", Op::GravaTexto, "C", "B", "2", "[D]\r\nX=1\r\n[C]\r\nB=2\r\n"},
    {"SecaoNovaAposUltimaLinhaSemFim", "[D]\r\nX=1", Op::GravaTexto, "C", "B", "2",
     "[D]\r\nX=1\r\n[C]\r\nB=2\r\n"},
    {"SecaoNovaAposLF", "[D]\nX=1\n", Op::GravaTexto, "C", "B", "2", "[D]\nX=1\n[C]\r\nB=2\r\n"},
    {"SecaoNovaAposCR", "[D]\rX=1\r", Op::GravaTexto, "C", "B", "2", "[D]\rX=1\r[C]\r\nB=2\r\n"},
    {"ChaveAntesDaPrimeiraSecaoIntocada", "URL=x\r\n", Op::GravaTexto, "Configuracao", "URL", "y",
     "URL=x\r\n[Configuracao]\r\nURL=y\r\n"},
    {"GrafiaDoArquivoMantida", "[configuracao]\r\nurl=a\r\n", Op::GravaTexto, "Configuracao", "URL", "b",
     "[configuracao]\r\nurl=b\r\n"},
    {"CabecalhoSemFechoRecebeAChave", "[Configuracao\r\nURL=a\r\n", Op::GravaTexto, "Configuracao", "URL", "b",
     "[Configuracao\r\nURL=b\r\n"},
    {"CabecalhoSemFechoRecebeChaveNova", "[Configuracao\r\nURL=a\r\n", Op::GravaTexto, "Configuracao", "IPortaSerial",
     "1", "[Configuracao\r\nURL=a\r\nIPortaSerial=1\r\n"},
    {"CabecalhoComRestoMantido", "[C] resto=1\r\nA=1\r\n", Op::GravaTexto, "C", "A", "2",
     "[C] resto=1\r\nA=2\r\n"},
    {"ValorGravadoComoDado", "[C]\r\n", Op::GravaTexto, "C", "K", "  \"q\" ; r  ", "[C]\r\nK=  \"q\" ; r  \r\n"},
    {"ValorVazioMantemAChave", "[C]\r\nK=a\r\n", Op::GravaTexto, "C", "K", "", "[C]\r\nK=\r\n"},
    {"InteiroGravadoEmDecimal", std::nullopt, Op::GravaInteiro, "C", "I", "-1", "[C]\r\nI=-1\r\n"},
    {"InteiroMinimoGravado", "[C]\r\nI=0\r\n", Op::GravaInteiro, "C", "I", "-2147483648",
     "[C]\r\nI=-2147483648\r\n"},
};

class Tabela : public ::testing::TestWithParam<Caso> {};

// Each case gets a fresh folder, so no case sees the bytes another one left.
TEST_P(Tabela, BytesAntesOperacaoResultado) {
  const Caso& c = GetParam();
  Pasta pasta;
  const fs::path arquivo = pasta.raiz() / kNome;
  // A case with antes empty writes nothing, so the file is absent when ArquivoIni is built.
  if (c.antes) escreve(arquivo, *c.antes);
  // The object is built only after the bytes are on disk. A case that reads nothing before
  // constructing cannot cache an older state.
  ArquivoIni ini(pasta.raiz(), kNome);

  switch (c.op) {
    case Op::LeTexto:
      EXPECT_EQ(ini.leTexto(c.secao, c.chave, c.argumento), c.esperado);
      // A read must leave the bytes exactly as they were, and must not create the file when there
      // was none.
      EXPECT_EQ(conteudo(arquivo), c.antes) << "a read changed the file";
      break;
    case Op::LeInteiro:
      // The result goes back through std::to_string, so the decimal text in esperado must match
      // exactly. For example, InteiroComZerosAEsquerda expects "7", not "0007". The default goes
      // through std::stoi, which reaches -2147483648 for the minimum case.
      EXPECT_EQ(std::to_string(ini.leInteiro(c.secao, c.chave, std::stoi(c.argumento))), c.esperado);
      EXPECT_EQ(conteudo(arquivo), c.antes) << "a read changed the file";
      break;
    case Op::GravaTexto:
      ini.gravaTexto(c.secao, c.chave, c.argumento);
      EXPECT_EQ(conteudo(arquivo), c.esperado);
      break;
    case Op::GravaInteiro:
      // std::stoi turns the argument text into the int that is written. InteiroMinimoGravado then
      // checks the smallest int comes out in decimal with its sign.
      ini.gravaInteiro(c.secao, c.chave, std::stoi(c.argumento));
      EXPECT_EQ(conteudo(arquivo), c.esperado);
      break;
  }
}

// Each case is named after its nome. gtest requires these names to be unique within the suite and
// made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Regras, Tabela, ::testing::ValuesIn(kCasos),
                         [](const auto& info) { return std::string(info.param.nome); });

// ---------------------------------------------------------------------------
// The file around the text: creation, atomic replacement, failures.

class Arquivo : public ::testing::Test {
 protected:
  // This must stay declared before arquivo. Members are initialised in declaration order, and
  // arquivo's initializer calls pasta.raiz().
  Pasta pasta;
  fs::path arquivo = pasta.raiz() / kNome;

  // Everything in the folder but the settings file itself.
  std::vector<std::string> sobras() const {
    // Lists every other entry in the folder, for example a temporary file a write failed to
    // remove. Tests expect it empty, or equal to the files they placed there.
    std::vector<std::string> nomes;
    for (const auto& e : fs::directory_iterator(pasta.raiz()))
      if (e.path().filename() != kNome) nomes.push_back(e.path().filename().string());
    return nomes;
  }

  // A write fails with the message naming the file as the program gave it.
  static void falhaAoGravar(ArquivoIni& ini, const char* valor = "x") {
    // Only platform::Falha is caught. Any other exception leaves the test and fails it, and a
    // write that returns normally is reported as a failure.
    try {
      ini.gravaTexto("Configuracao", "URL", valor);
      ADD_FAILURE() << "the write did not fail";
    } catch (const platform::Falha& f) {
      // The message carries the name as given to ArquivoIni, here kNome, and not the full path.
      EXPECT_STREQ(f.what(), "Unable to write to GravexMerak.ini");
    }
  }
};

// Building the object and reading from a folder that does not exist give the defaults. Neither
// call creates any part of the path.
TEST_F(Arquivo, FazerOObjetoELerNaoTocamEmNada) {
  const fs::path pastaNova = pasta.raiz() / "nova" / "config";
  ArquivoIni ini(pastaNova, kNome);
  EXPECT_EQ(ini.leTexto("Configuracao", "URL", "p"), "p");
  EXPECT_EQ(ini.leInteiro("Configuracao", "IPortaSerial", 0), 0);
  EXPECT_FALSE(fs::exists(pasta.raiz() / "nova"));
}

// The write creates both missing levels, nova and config, before it writes the file.
TEST_F(Arquivo, GravarCriaAPastaQueFalta) {
  const fs::path pastaNova = pasta.raiz() / "nova" / "config";
  ArquivoIni ini(pastaNova, kNome);
  ini.gravaInteiro("Configuracao", "IPortaSerial", 3);
  EXPECT_EQ(conteudo(pastaNova / kNome), "[Configuracao]\r\nIPortaSerial=3\r\n");
}

// The second write finds the first key and appends its key right after it. That gives the two-key
// text checked below.
TEST_F(Arquivo, CadaGravacaoJaEstaNoDiscoENaoDeixaSobras) {
  ArquivoIni ini(pasta.raiz(), kNome);
  ini.gravaInteiro("Configuracao", "IPortaSerial", 1);
  ini.gravaInteiro("Configuracao", "IModeloBalanca", 2);
  EXPECT_EQ(conteudo(arquivo), "[Configuracao]\r\nIPortaSerial=1\r\nIModeloBalanca=2\r\n");
  // Another object (another run) sees it at once.
  EXPECT_EQ(ArquivoIni(pasta.raiz(), kNome).leInteiro("configuracao", "imodelobalanca", 0), 2);
  // Replacing the file must leave no temporary file beside it.
  EXPECT_TRUE(sobras().empty());
}

// The file is set to mode 0640 before the write. The replacement must have the same mode, not one
// taken from the umask.
TEST_F(Arquivo, ModoDoArquivoMantido) {
  escreve(arquivo, "[C]\r\nK=1\r\n");
  fs::permissions(arquivo, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ArquivoIni(pasta.raiz(), kNome).gravaTexto("C", "K", "2");
  EXPECT_EQ(fs::status(arquivo).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// It may hold a URL with a password: only its user reads it, whatever the
// umask.
TEST_F(Arquivo, ArquivoNovoSoDoDono) {
  // With umask 022, a file created with mode 0666 would get 0644. Expecting owner read and write
  // only shows the new file's mode is set regardless of the umask. The old umask is restored at
  // once so later tests are not affected.
  const mode_t antes = ::umask(022);
  ArquivoIni(pasta.raiz(), kNome).gravaTexto("C", "K", "1");
  ::umask(antes);
  EXPECT_EQ(fs::status(arquivo).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// The file is read-only to everyone. The write must fail, leave the old bytes, and leave no
// temporary file. The same object can still read afterwards.
TEST_F(Arquivo, ArquivoSoDeLeituraFalhaEFicaComoEstava) {
  const std::string antes = "[Configuracao]\r\nURL=velha\r\n";
  escreve(arquivo, antes);
  fs::permissions(arquivo, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ArquivoIni ini(pasta.raiz(), kNome);
  falhaAoGravar(ini);
  EXPECT_EQ(conteudo(arquivo), antes);
  EXPECT_TRUE(sobras().empty());
  // Still readable.
  EXPECT_EQ(ini.leTexto("Configuracao", "URL", ""), "velha");
}

// The folder path names a regular file, so the folder cannot be created and the write fails with
// the usual message.
TEST_F(Arquivo, PastaQueNaoPodeExistirFalha) {
  escreve(pasta.raiz() / "naoepasta", "");
  ArquivoIni ini(pasta.raiz() / "naoepasta", kNome);
  falhaAoGravar(ini);
}

// A directory under the file's name reads as an absent file, so the default comes back. The write
// fails, and the directory is still there afterwards.
TEST_F(Arquivo, NomeQueEPastaFalha) {
  fs::create_directory(arquivo);
  ArquivoIni ini(pasta.raiz(), kNome);
  EXPECT_EQ(ini.leTexto("Configuracao", "URL", "p"), "p");
  falhaAoGravar(ini);
  EXPECT_TRUE(fs::is_directory(arquivo));
}

// A special file under the settings file's name (a FIFO nobody writes to)
// must neither freeze the program at start nor at a write.
TEST_F(Arquivo, FifoNoLugarDoArquivoNaoPrendeNemEGravado) {
  // A FIFO with no writer could block an open for reading. These calls returning defaults, and the
  // write failing, show neither one waits on it.
  ASSERT_EQ(::mkfifo(arquivo.c_str(), 0644), 0);
  ArquivoIni ini(pasta.raiz(), kNome);
  EXPECT_EQ(ini.leTexto("Configuracao", "URL", "p"), "p");
  EXPECT_EQ(ini.leInteiro("Configuracao", "IPortaSerial", 0), 0);
  falhaAoGravar(ini);
  EXPECT_TRUE(fs::is_fifo(arquivo));
  EXPECT_TRUE(sobras().empty());
}

TEST_F(Arquivo, QuebraDeLinhaNoValorERecusada) {
  const std::string antes = "[Configuracao]\r\nURL=a\r\n";
  escreve(arquivo, antes);
  ArquivoIni ini(pasta.raiz(), kNome);
  for (const char* valor : {"x\r\n[Outra]", "x\ny=1", "x\r"}) falhaAoGravar(ini, valor);
  EXPECT_EQ(conteudo(arquivo), antes);
  EXPECT_TRUE(sobras().empty());
}

// The write goes through the link into real.ini. The link itself stays a link and is not replaced
// by a regular file.
TEST_F(Arquivo, LigacaoSimbolicaContinuaLigacao) {
  const fs::path real = pasta.raiz() / "real.ini";
  escreve(real, "[C]\r\nK=1\r\n");
  fs::create_symlink(real, arquivo);
  ArquivoIni(pasta.raiz(), kNome).gravaTexto("C", "K", "2");
  EXPECT_TRUE(fs::is_symlink(arquivo));
  EXPECT_EQ(conteudo(real), "[C]\r\nK=2\r\n");
}

// cabeca ends in ";", so the filler of "x" characters is a comment line, not a key. exato has
// cabeca.size() + (kTamanhoMaximo - cabeca.size()) bytes, which is exactly kTamanhoMaximo, and it
// is still read.
TEST_F(Arquivo, ArquivoDeMaisDeUmMegaLidoVazioENuncaSubstituido) {
  const std::string cabeca = "[Configuracao]\r\nURL=grande\r\n;";
  const std::string exato = cabeca + std::string(ArquivoIni::kTamanhoMaximo - cabeca.size(), 'x');
  escreve(arquivo, exato);
  EXPECT_EQ(ArquivoIni(pasta.raiz(), kNome).leTexto("Configuracao", "URL", "p"), "grande") << "1 MiB is still read";

  // One byte over the limit. The file then reads as if empty, carrega gives the default too, and a
  // write fails without touching the file or leaving a temporary file.
  const std::string grande = exato + "x";
  escreve(arquivo, grande);
  ArquivoIni ini(pasta.raiz(), kNome);
  EXPECT_EQ(ini.leTexto("Configuracao", "URL", "p"), "p");
  EXPECT_EQ(ini.carrega().leTexto("Configuracao", "URL", "p"), "p");
  falhaAoGravar(ini);
  EXPECT_EQ(conteudo(arquivo), grande);
  EXPECT_TRUE(sobras().empty());
}

// carrega() reads once: later reads use that text, a write reads afresh.
TEST_F(Arquivo, CarregaLeUmaVezAteAProximaGravacao) {
  // carrega() is called after this first content is on disk. The file is then rewritten behind the
  // object's back.
  escreve(arquivo, "[Configuracao]\r\nURL=a\r\nIPortaSerial=1\r\n");
  ArquivoIni ini(pasta.raiz(), kNome);
  ini.carrega();
  escreve(arquivo, "[Configuracao]\r\nURL=b\r\nIPortaSerial=2\r\n");
  // These reads still see "a" and 1 from the text carrega() kept, not the bytes now on disk.
  EXPECT_EQ(ini.leTexto("Configuracao", "URL", ""), "a");
  EXPECT_EQ(ini.leInteiro("Configuracao", "IPortaSerial", 0), 1);
  // The write reads the file again before changing it. That is why the new key lands after
  // IPortaSerial=2 in the current bytes, and the next read sees "b".
  ini.gravaInteiro("Configuracao", "IModoOperacao", 1);
  EXPECT_EQ(conteudo(arquivo), "[Configuracao]\r\nURL=b\r\nIPortaSerial=2\r\nIModoOperacao=1\r\n");
  EXPECT_EQ(ini.leTexto("Configuracao", "URL", ""), "b");
}

// What a write killed halfway left beside the file goes at the next write;
// only names of our own pattern, files of ours, and none a live writer holds.
TEST_F(Arquivo, SobrasDeGravacaoInterrompidaSaemNaProxima) {
  escreve(arquivo, "[C]\r\nK=1\r\n");
  // The removed leftover and the locked one differ only in their middle part. Each name in alheias
  // differs from the removed one in one respect: a short middle, another suffix, no leading dot,
  // another file name, or a hyphen in the middle.
  const fs::path morta = pasta.raiz() / ".GravexMerak.ini.Ab3dEf6hIj9L.novo";
  const fs::path viva = pasta.raiz() / ".GravexMerak.ini.ZZZZZZZZZZZZ.novo";
  const std::vector<std::string> alheias = {
      ".GravexMerak.ini.curto.novo", ".GravexMerak.ini.Ab3dEf6hIj9L.tmp", "GravexMerak.ini.Ab3dEf6hIj9L.novo",
      ".Outro.ini.Ab3dEf6hIj9L.novo", ".GravexMerak.ini.Ab3dEf6hI-9L.novo"};
  escreve(morta, "[C]\r\nK=meio");
  escreve(viva, "[C]\r\nK=");
  for (const auto& nome : alheias) escreve(pasta.raiz() / nome, "");
  // An exclusive flock held on viva stands in for a writer still at work. A leftover under such a
  // lock must survive the next write. The lock is dropped only after gravaTexto returns.
  const int trava = ::open(viva.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(trava, 0);
  ASSERT_EQ(::flock(trava, LOCK_EX), 0);

  ArquivoIni(pasta.raiz(), kNome).gravaTexto("C", "K", "2");
  ::close(trava);
  // Only morta is gone. The expected list is alheias plus viva, and both lists are sorted because
  // directory order is not specified.
  EXPECT_EQ(conteudo(arquivo), "[C]\r\nK=2\r\n");
  std::vector<std::string> esperadas = alheias;
  esperadas.push_back(viva.filename().string());
  auto achadas = sobras();
  std::sort(achadas.begin(), achadas.end());
  std::sort(esperadas.begin(), esperadas.end());
  EXPECT_EQ(achadas, esperadas);
}

TEST_F(Arquivo, SobraDeOutroUsuarioFica) {
  // chown to another uid needs root, so the test is skipped for other users.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const fs::path alheia = pasta.raiz() / ".GravexMerak.ini.Ab3dEf6hIj9L.novo";
  escreve(alheia, "");
  // The leftover matches the removed pattern, but it belongs to uid 65534, not the running user.
  // The write must leave it in place.
  ASSERT_EQ(::chown(alheia.c_str(), 65534, 65534), 0);
  ArquivoIni(pasta.raiz(), kNome).gravaTexto("C", "K", "2");
  EXPECT_TRUE(fs::exists(alheia));
}

// Someone else must not be able to point our file elsewhere: a link of
// another user, or another user's file in a folder everybody may write to.
struct Desvio {
  const char* nome;
  bool ligacao;         // the settings file is a link to the real file
  uid_t donoLigacao;    // 0 stands for the running user (root here)
  uid_t donoArquivo;
  fs::perms pasta;      // of the folder holding the real file
  // Whether the read returns the file's value and the write replaces it. When false, the read must
  // give the default and the write must fail.
  bool aceito;
};

class Desvios : public ::testing::TestWithParam<Desvio> {};

void PrintTo(const Desvio& d, std::ostream* os) { *os << d.nome; }

// Mode 0755: only the owner may create or rename entries in the folder.
constexpr auto kPastaComum = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
// Mode 1777: anyone may add entries, and the sticky bit stops users from deleting entries owned by
// others.
constexpr auto kPastaDeTodos = fs::perms::all | fs::perms::sticky_bit;

// Accepted rows have a link owned by the running user, and a real file that is either the user's
// own or sits in a folder only its owner can write. Any link or file another user could swap out
// is refused.
const Desvio kDesvios[] = {
    {"LigacaoPropria", true, 0, 0, kPastaComum, true},
    {"LigacaoDeOutro", true, 65534, 0, kPastaComum, false},
    {"ArquivoDeOutroEmPastaComum", false, 0, 65534, kPastaComum, true},
    {"ArquivoDeOutroEmPastaDeTodos", false, 0, 65534, kPastaDeTodos, false},
    {"ArquivoProprioEmPastaDeTodos", false, 0, 0, kPastaDeTodos, true},
    {"LigacaoPropriaParaArquivoDeOutroEmPastaDeTodos", true, 0, 65534, kPastaDeTodos, false},
};

TEST_P(Desvios, SoOQueNinguemMaisPodeDesviarELidoEGravado) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give files to another user";
  const Desvio& d = GetParam();
  Pasta pasta;
  const fs::path real = pasta.raiz() / "real" / "real.ini";
  fs::create_directory(real.parent_path());
  const std::string antes = "[Configuracao]\r\nURL=antes\r\n";
  escreve(real, antes);
  // The same id is used for the owner and the group of the real file.
  ASSERT_EQ(::chown(real.c_str(), d.donoArquivo, d.donoArquivo), 0);
  fs::permissions(real.parent_path(), d.pasta);
  fs::path config = real.parent_path();
  std::string nome = "real.ini";
  if (d.ligacao) {
    fs::create_symlink(real, pasta.raiz() / kNome);
    // lchown changes the owner of the link itself. chown would follow the link and change real.ini
    // instead.
    ASSERT_EQ(::lchown((pasta.raiz() / kNome).c_str(), d.donoLigacao, d.donoLigacao), 0);
    // With a link, the object is pointed at the link in the root folder. Otherwise it is pointed
    // straight at the real folder under the real name.
    config = pasta.raiz();
    nome = kNome;
  }

  ArquivoIni ini(config, nome);
  if (d.aceito) {
    EXPECT_EQ(ini.leTexto("Configuracao", "URL", "p"), "antes");
    ini.gravaTexto("Configuracao", "URL", "depois");
    EXPECT_EQ(conteudo(real), "[Configuracao]\r\nURL=depois\r\n");
  } else {
    EXPECT_EQ(ini.leTexto("Configuracao", "URL", "p"), "p");
    EXPECT_EQ(ini.carrega().leTexto("Configuracao", "URL", "p"), "p");
    try {
      ini.gravaTexto("Configuracao", "URL", "depois");
      ADD_FAILURE() << "the write did not fail";
    } catch (const platform::Falha& f) {
      // The message carries nome, so it is "real.ini" or kNome depending on the row.
      EXPECT_EQ(std::string(f.what()), "Unable to write to " + nome);
    }
    EXPECT_EQ(conteudo(real), antes);
    // A refused write must not replace the link with a regular file, nor create a file where there
    // was no link.
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(pasta.raiz() / kNome)), d.ligacao);
  }
  std::size_t itens = 0;
  // The folder holding the real file must contain only real.ini. Any temporary file the write made
  // there, accepted or refused, must be gone.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(real.parent_path())) ++itens;
  EXPECT_EQ(itens, 1u) << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Arquivo, Desvios, ::testing::ValuesIn(kDesvios),
                         [](const auto& info) { return std::string(info.param.nome); });

}  // namespace
