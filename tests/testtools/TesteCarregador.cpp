// The real programs, copied beside a scale library, started as the system's
// loader starts them: a library that lacks a function the program needs
// stops it before any window, in the loader's words.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Partida {
  bool iniciou = false;  // got past the loader into the program itself
  int status = 0;        // the exit status when it did not
  std::string erros;     // what it wrote to its standard error
};

std::string leArquivo(const fs::path& arquivo) {
  std::ifstream entrada(arquivo, std::ios::binary);
  return {std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>()};
}

class CarregadorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string modelo = (fs::temp_directory_path() / "carregador.XXXXXX").string();
    ASSERT_NE(mkdtemp(modelo.data()), nullptr);
    pasta_ = modelo;
  }
  void TearDown() override {
    std::error_code ignorado;
    fs::remove_all(pasta_, ignorado);
  }

  // Copies `programa` into a folder of its own beside the fake library
  // `variante` (none when empty) and starts it without a display. A program
  // that loads the window system's platform plugin has been started by the
  // loader; it is then stopped.
  Partida inicia(const fs::path& programa, const std::string& variante,
                 const std::string& extra = {}) {
    const fs::path pasta = pasta_ / (programa.filename().string() + "_" + (variante.empty() ? "sem" : variante));
    fs::create_directories(pasta);
    const fs::path copia = pasta / programa.filename();
    fs::copy_file(programa, copia);
    if (!variante.empty())
      fs::copy_file(fs::path(GRAVEX_FAKES_DIR) / variante / "libGravex.so", pasta / "libGravex.so");
    const fs::path saidaDeErros = pasta / "stderr.txt";

    std::vector<std::string> ambiente{"QT_QPA_PLATFORM=offscreen"};
    if (!extra.empty()) ambiente.push_back(extra);
    for (char** v = environ; *v; ++v) {
      const std::string variavel = *v;
      if (variavel.rfind("QT_QPA_PLATFORM=", 0) != 0 && variavel.rfind("LD_LIBRARY_PATH=", 0) != 0)
        ambiente.push_back(variavel);
    }
    std::vector<char*> env;
    for (auto& v : ambiente) env.push_back(v.data());
    env.push_back(nullptr);
    std::string caminho = copia.string();
    char* argv[] = {caminho.data(), nullptr};

    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addopen(&acoes, 2, saidaDeErros.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&acoes, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int erro = posix_spawn(&pid, caminho.c_str(), &acoes, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&acoes);
    EXPECT_EQ(erro, 0);
    if (erro != 0) return {};

    Partida partida;
    const fs::path mapas = "/proc/" + std::to_string(pid) + "/maps";
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        partida.status = status;
        break;
      }
      if (leArquivo(mapas).find("libqoffscreen") != std::string::npos) {
        partida.iniciou = true;
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      if (std::chrono::steady_clock::now() > limite) {
        ADD_FAILURE() << copia << " neither started nor ended";
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    partida.erros = leArquivo(saidaDeErros);
    return partida;
  }

  void esperaRecusa(const fs::path& programa, const std::string& variante, const std::string& palavras,
                    const std::string& extra = {}) {
    SCOPED_TRACE(programa.filename().string() + " beside " + (variante.empty() ? "no library" : variante));
    const Partida partida = inicia(programa, variante, extra);
    EXPECT_FALSE(partida.iniciou);
    EXPECT_TRUE(WIFEXITED(partida.status) && WEXITSTATUS(partida.status) != 0) << partida.status;
    EXPECT_NE(partida.erros.find(palavras), std::string::npos) << partida.erros;
  }

  void esperaInicio(const fs::path& programa, const std::string& variante) {
    SCOPED_TRACE(programa.filename().string() + " beside " + variante);
    const Partida partida = inicia(programa, variante);
    EXPECT_TRUE(partida.iniciou) << partida.erros;
  }

  fs::path pasta_;
};

const fs::path kTesteGravex = TESTEGRAVEX_BIN;
const fs::path kTesteGravexPorta = TESTEGRAVEXPORTA_BIN;

TEST_F(CarregadorTest, TesteGravexStartsOnlyWithAllFiveFunctions) {
  esperaInicio(kTesteGravex, "completa");
  for (const std::string funcao :
       {"AlteraModeloBalanca", "AlteraModoOperacao", "AbrePortaSerial", "Gravex", "FechaPortaSerial"})
    esperaRecusa(kTesteGravex, "sem_" + funcao, "undefined symbol: _" + funcao);
  esperaRecusa(kTesteGravex, "so_porta", "undefined symbol: _Altera");
}

TEST_F(CarregadorTest, TesteGravexPortaNeedsOnlyTheThreePortFunctions) {
  esperaInicio(kTesteGravexPorta, "so_porta");
  esperaInicio(kTesteGravexPorta, "completa");
  for (const std::string funcao : {"AbrePortaSerial", "Gravex", "FechaPortaSerial"})
    esperaRecusa(kTesteGravexPorta, "sem_" + funcao, "undefined symbol: _" + funcao);
}

TEST_F(CarregadorTest, WithoutTheLibraryNeitherProgramStarts) {
  for (const auto& programa : {kTesteGravex, kTesteGravexPorta})
    esperaRecusa(programa, "", "libGravex.so: cannot open shared object file");
}

// The library beside the program comes first, before any the environment
// names: a complete library on LD_LIBRARY_PATH does not stand in for it.
TEST_F(CarregadorTest, TheProgramsOwnFolderComesBeforeLdLibraryPath) {
  const std::string completa = "LD_LIBRARY_PATH=" + (fs::path(GRAVEX_FAKES_DIR) / "completa").string();
  esperaRecusa(kTesteGravex, "sem_Gravex", "undefined symbol: _Gravex", completa);
  esperaRecusa(kTesteGravexPorta, "sem_Gravex", "undefined symbol: _Gravex", completa);
}

}  // namespace
