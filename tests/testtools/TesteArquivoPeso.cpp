// The weight output file on real files in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ArquivoPeso.h"
#include "platform/Erros.h"

namespace fs = std::filesystem;

namespace {

std::string conteudo(const fs::path& arquivo) {
  std::ifstream entrada(arquivo, std::ios::binary);
  return {std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>()};
}

void escreve(const fs::path& arquivo, const std::string& texto) {
  std::ofstream(arquivo, std::ios::binary) << texto;
}

int descritoresAbertos() {
  return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

class ArquivoPesoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string modelo = (fs::temp_directory_path() / "arquivopeso.XXXXXX").string();
    ASSERT_NE(mkdtemp(modelo.data()), nullptr);
    pasta_ = modelo;
  }
  void TearDown() override {
    std::error_code ignorado;
    fs::permissions(pasta_, fs::perms::owner_all, fs::perm_options::add, ignorado);
    fs::remove_all(pasta_, ignorado);
  }

  // The code and the text of the failure of writing `peso` into `nome`.
  std::pair<int, std::string> falhaAoGravar(const std::string& nome, const std::string& peso = "1 kg") {
    try {
      platform::gravaArquivoPeso(nome, peso);
    } catch (const platform::EInOutError& erro) {
      return {erro.codigo(), erro.what()};
    }
    ADD_FAILURE() << "no failure writing " << nome;
    return {0, ""};
  }

  fs::path pasta_;
};

TEST_F(ArquivoPesoTest, HoldsExactlyTheWeightBytesAndALineEnd) {
  const fs::path arquivo = pasta_ / "PesoLido.txt";
  // Bytes as the library gave them: 8-bit, blanks kept, nothing converted.
  const std::string peso = std::string(" 12,5\xB0 kg\t ") + '\x01' + "\xFF";
  platform::gravaArquivoPeso(arquivo.string(), peso);
  EXPECT_EQ(conteudo(arquivo), peso + "\r\n");
}

TEST_F(ArquivoPesoTest, EmptyWeightGivesOnlyTheLineEnd) {
  const fs::path arquivo = pasta_ / "PesoLido.txt";
  platform::gravaArquivoPeso(arquivo.string(), "");
  EXPECT_EQ(conteudo(arquivo), "\r\n");
}

TEST_F(ArquivoPesoTest, RewritingLeavesNothingOfALongerEarlierContent) {
  const fs::path arquivo = pasta_ / "PesoLido.txt";
  escreve(arquivo, std::string(5000, 'x') + "\r\nsecond line\r\n");
  platform::gravaArquivoPeso(arquivo.string(), "123456,789 kg");
  platform::gravaArquivoPeso(arquivo.string(), "1 kg");
  EXPECT_EQ(conteudo(arquivo), "1 kg\r\n");
}

TEST_F(ArquivoPesoTest, RelativeNameIsTakenFromTheCurrentFolder) {
  const fs::path antes = fs::current_path();
  fs::current_path(pasta_);
  platform::gravaArquivoPeso("relativo.txt", "7 kg");
  fs::current_path(antes);
  EXPECT_EQ(conteudo(pasta_ / "relativo.txt"), "7 kg\r\n");
}

TEST_F(ArquivoPesoTest, FailuresCarryTheirCodeAndText) {
  const fs::path somenteLeitura = pasta_ / "somente_leitura.txt";
  escreve(somenteLeitura, "antigo\r\n");
  fs::permissions(somenteLeitura, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const fs::path arquivoComum = pasta_ / "comum.txt";
  escreve(arquivoComum, "x");

  const struct {
    std::string nome;
    int codigo;
    std::string texto;
  } casos[] = {
      {"", 3, "Invalid filename"},
      {(pasta_ / "nao_existe" / "PesoLido.txt").string(), 3, "Invalid filename"},
      {(arquivoComum / "PesoLido.txt").string(), 3, "Invalid filename"},  // a file as a folder
      {(pasta_ / std::string(300, 'n')).string(), 3, "Invalid filename"},
      {pasta_.string(), 5, "File access denied"},  // a folder
      {somenteLeitura.string(), 5, "File access denied"},
      {"/dev/full", 28, "I/O error 28"},  // the disk is full while writing
  };
  const int abertosAntes = descritoresAbertos();
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const auto [codigo, texto] = falhaAoGravar(caso.nome);
    EXPECT_EQ(codigo, caso.codigo);
    EXPECT_EQ(texto, caso.texto);
  }
  // Every file opened on the way was closed again, the full disk included.
  EXPECT_EQ(descritoresAbertos(), abertosAntes);
  EXPECT_EQ(conteudo(somenteLeitura), "antigo\r\n");
}

TEST_F(ArquivoPesoTest, ReadOnlyFolderIsAccessDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser writes into any folder";
  const fs::path protegida = pasta_ / "protegida";
  fs::create_directory(protegida);
  fs::permissions(protegida, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(falhaAoGravar((protegida / "PesoLido.txt").string()),
            (std::pair<int, std::string>{5, "File access denied"}));
}

// Another program holding a record lock on the file: the file keeps its
// content and the reading fails with code 32. An open file description lock
// stands in for the other program: it conflicts with ours like another
// process's lock does.
TEST_F(ArquivoPesoTest, FileLockedByAnotherIsLeftAloneWithCode32) {
  const fs::path arquivo = pasta_ / "PesoLido.txt";
  escreve(arquivo, "do outro programa\r\n");
  const int outro = ::open(arquivo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(outro, 0);
  struct flock trava {};
  trava.l_type = F_WRLCK;
  trava.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(outro, F_OFD_SETLK, &trava), 0);

  EXPECT_EQ(falhaAoGravar(arquivo.string()), (std::pair<int, std::string>{32, "I/O error 32"}));
  EXPECT_EQ(conteudo(arquivo), "do outro programa\r\n");

  ::close(outro);
  platform::gravaArquivoPeso(arquivo.string(), "2 kg");
  EXPECT_EQ(conteudo(arquivo), "2 kg\r\n");
}

// Our own lock is gone once the reading is written: another program can
// lock the file at once.
TEST_F(ArquivoPesoTest, LockIsReleasedAfterWriting) {
  const fs::path arquivo = pasta_ / "PesoLido.txt";
  platform::gravaArquivoPeso(arquivo.string(), "3 kg");
  const int outro = ::open(arquivo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(outro, 0);
  struct flock trava {};
  trava.l_type = F_WRLCK;
  trava.l_whence = SEEK_SET;
  EXPECT_EQ(::fcntl(outro, F_OFD_SETLK, &trava), 0);
  ::close(outro);
}

TEST_F(ArquivoPesoTest, TooManyOpenFiles) {
  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
  // Under UBSan the first check of a new failure object needs a descriptor
  // of the sanitizer's own; one failure beforehand spares it that.
  falhaAoGravar("");
  std::vector<int> ocupados;
  // Every descriptor the process may have is taken, then one more is asked.
  rlimit baixo = original;
  baixo.rlim_cur = static_cast<rlim_t>(descritoresAbertos() + 8);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &baixo), 0);
  for (int fd; (fd = ::dup(0)) >= 0;) ocupados.push_back(fd);
  const auto falha = falhaAoGravar((pasta_ / "PesoLido.txt").string());
  for (int fd : ocupados) ::close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
  EXPECT_EQ(falha, (std::pair<int, std::string>{4, "Too many open files"}));
}

TEST(TextoErroES, FollowsTheCode) {
  EXPECT_EQ(platform::textoErroES(2), "File not found");
  EXPECT_EQ(platform::textoErroES(3), "Invalid filename");
  EXPECT_EQ(platform::textoErroES(4), "Too many open files");
  EXPECT_EQ(platform::textoErroES(5), "File access denied");
  EXPECT_EQ(platform::textoErroES(32), "I/O error 32");
  EXPECT_EQ(platform::textoErroES(103), "I/O error 103");
}

// Sets an environment variable for one scope, and puts it back.
class Variavel {
 public:
  Variavel(const char* nome, const char* valor) : nome_(nome) {
    if (const char* antes = std::getenv(nome)) antes_ = antes;
    if (valor)
      ::setenv(nome, valor, 1);
    else
      ::unsetenv(nome);
  }
  ~Variavel() {
    if (antes_)
      ::setenv(nome_, antes_->c_str(), 1);
    else
      ::unsetenv(nome_);
  }

 private:
  const char* nome_;
  std::optional<std::string> antes_;
};

// $HOME when it is an absolute path; else the password database's home.
TEST(NomePadraoArquivoPeso, IsPesoLidoInTheHomeFolderAsAFullPath) {
  const passwd* usuario = getpwuid(getuid());
  ASSERT_NE(usuario, nullptr);
  const std::string doBanco = (fs::path(usuario->pw_dir) / "PesoLido.txt").string();
  const struct {
    const char* home;
    std::string esperado;
  } casos[] = {
      {"/outra/casa", "/outra/casa/PesoLido.txt"},
      {nullptr, doBanco},
      {"", doBanco},
      {"relativa/casa", doBanco},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.home ? caso.home : "(unset)");
    Variavel home("HOME", caso.home);
    EXPECT_EQ(platform::nomePadraoArquivoPeso(), caso.esperado);
  }
}

// A new file under a mask that takes every write bit away is still ours to
// fill: the read-only rule is for files that were there before.
TEST_F(ArquivoPesoTest, NewFileUnderARestrictiveMaskIsWritten) {
  const fs::path arquivo = pasta_ / "PesoLido.txt";
  const mode_t antes = ::umask(0222);
  platform::gravaArquivoPeso(arquivo.string(), "4 kg");
  ::umask(antes);
  EXPECT_EQ(conteudo(arquivo), "4 kg\r\n");
  // The next reading finds it read-only, as the mask asked.
  EXPECT_EQ(falhaAoGravar(arquivo.string()), (std::pair<int, std::string>{5, "File access denied"}));
  EXPECT_EQ(conteudo(arquivo), "4 kg\r\n");
}

// A link the user made himself (or root did) is followed; an allowed link
// to a file not there yet creates that file.
TEST_F(ArquivoPesoTest, OwnLinkIsFollowed) {
  const fs::path real = pasta_ / "real.txt";
  const fs::path ligacao = pasta_ / "PesoLido.txt";
  fs::create_symlink(real, ligacao);
  platform::gravaArquivoPeso(ligacao.string(), "5 kg");
  EXPECT_EQ(conteudo(real), "5 kg\r\n");
  platform::gravaArquivoPeso(ligacao.string(), "6 kg");
  EXPECT_EQ(conteudo(real), "6 kg\r\n");
  EXPECT_TRUE(fs::is_symlink(ligacao));
}

// Files someone else could have pointed elsewhere are refused as access
// denied and left as they were.
TEST_F(ArquivoPesoTest, FilesOthersCouldRedirectAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give files to another user";
  constexpr uid_t kOutro = 65534;
  const fs::path deTodos = pasta_ / "tmp";
  fs::create_directory(deTodos);
  fs::permissions(deTodos, fs::perms::all | fs::perms::sticky_bit);
  const fs::path comum = pasta_ / "comum";
  fs::create_directory(comum);

  const auto planta = [&](const fs::path& arquivo) {
    escreve(arquivo, "alheio\r\n");
    EXPECT_EQ(::chown(arquivo.c_str(), kOutro, kOutro), 0);
    return arquivo;
  };
  const fs::path alheioEmTodos = planta(deTodos / "PesoLido.txt");
  const fs::path alheioEmComum = planta(comum / "PesoLido.txt");
  const fs::path ligacaoAlheia = pasta_ / "ligacao_alheia.txt";
  fs::create_symlink(pasta_ / "alvo.txt", ligacaoAlheia);
  ASSERT_EQ(::lchown(ligacaoAlheia.c_str(), kOutro, kOutro), 0);
  const fs::path ligacaoParaAlheio = pasta_ / "ligacao_propria.txt";
  fs::create_symlink(alheioEmTodos, ligacaoParaAlheio);

  for (const fs::path& recusado : {alheioEmTodos, ligacaoAlheia, ligacaoParaAlheio}) {
    SCOPED_TRACE(recusado);
    EXPECT_EQ(falhaAoGravar(recusado.string()), (std::pair<int, std::string>{5, "File access denied"}));
  }
  EXPECT_EQ(conteudo(alheioEmTodos), "alheio\r\n");
  EXPECT_FALSE(fs::exists(pasta_ / "alvo.txt"));
  // Another user's file where only its folder's owner writes is just a file.
  platform::gravaArquivoPeso(alheioEmComum.string(), "7 kg");
  EXPECT_EQ(conteudo(alheioEmComum), "7 kg\r\n");
}

}  // namespace
