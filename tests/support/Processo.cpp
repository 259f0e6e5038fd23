/*
 * Spawns a child with posix_spawn: its standard output on a pipe read by linha, ate and
 * restoDaSaida, its standard error in a temporary file read by erros, and its standard input
 * either /dev/null or a pipe fed by escreve. pendente_ holds bytes read but not yet handed out,
 * shared by linha, ate and restoDaSaida so none loses what another read. espera stores the exit
 * status in status_, which termina and the destructor check so the child is reaped once and only
 * an unreaped child is killed.
 */
#include "tests/support/Processo.h"

#include "tests/support/PastaTemporaria.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tests {

Processo::Processo(const std::string& programa, const std::vector<std::string>& argumentos,
                   const std::map<std::string, std::string>& ambiente, bool comEntrada) {
  // Under the system's temporary folder (TMPDIR), a name of its own.
  std::string modelo = (std::filesystem::temp_directory_path() / "gravex-erros-XXXXXX").string();
  // Every descriptor here is close-on-exec, so the child keeps only the dup2 copies on 0, 1 and 2,
  // which do not carry the flag; a child holding the write end of its own input pipe would never
  // see end of input.
  const int erros = mkostemp(modelo.data(), O_CLOEXEC);
  if (erros < 0) throw std::runtime_error("mkostemp");
  arquivoErros_ = modelo;

  int tubo[2];
  if (pipe2(tubo, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  int entrada[2] = {-1, -1};
  if (comEntrada && pipe2(entrada, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

  std::map<std::string, std::string> variaveis;
  // Copies this environment into a map, then lets ambiente override it; entries without '=' are
  // dropped. env points into textos' buffers, so textos must live until the spawn.
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    const auto igual = v.find('=');
    if (igual != std::string::npos) variaveis[v.substr(0, igual)] = v.substr(igual + 1);
  }
  for (const auto& [nome, valor] : ambiente) variaveis[nome] = valor;
  std::vector<std::string> textos;
  for (const auto& [nome, valor] : variaveis) textos.push_back(nome + "=" + valor);
  std::vector<char*> env;
  for (auto& t : textos) env.push_back(t.data());
  env.push_back(nullptr);

  // argv[0] is the program path itself.
  std::vector<std::string> todos{programa};
  todos.insert(todos.end(), argumentos.begin(), argumentos.end());
  std::vector<char*> argv;
  for (auto& a : todos) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_adddup2(&acoes, tubo[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&acoes, erros, STDERR_FILENO);
  // Without input, /dev/null gives the child an immediate end of file instead of the test's own
  // standard input.
  if (comEntrada)
    posix_spawn_file_actions_adddup2(&acoes, entrada[0], STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&acoes, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const int r = posix_spawn(&pid_, programa.c_str(), &acoes, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&acoes);
  // The parent drops its copy of the child's write end; otherwise a read on saida_ would never see
  // end of file after the child exits.
  close(tubo[1]);
  if (comEntrada) {
    close(entrada[0]);
    entrada_ = entrada[1];
  }
  close(erros);
  saida_ = tubo[0];
  // posix_spawn returns the error number instead of setting errno, hence strerror(r).
  if (r != 0) throw std::runtime_error("posix_spawn " + programa + ": " + std::strerror(r));
}

Processo::~Processo() {
  // status_ below 0 means the child was never reaped; SIGKILL and waitpid leave no running child
  // or zombie behind.
  if (status_ < 0 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (saida_ >= 0) close(saida_);
  fechaEntrada();
  std::error_code erro;
  std::filesystem::remove(arquivoErros_, erro);
}

// Serves a complete line already in pendente_ before reading more: with "a\nb" pending it returns
// "a" and keeps "b". On end of output it returns whatever is left, so a last line without a
// newline is not lost.
std::string Processo::linha(std::chrono::seconds prazo) {
  const auto limite = std::chrono::steady_clock::now() + prazo;
  for (;;) {
    if (const auto fim = pendente_.find('\n'); fim != std::string::npos) {
      std::string l = pendente_.substr(0, fim);
      pendente_.erase(0, fim + 1);
      return l;
    }
    const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
    // Past the deadline it returns empty but keeps a partial line pending for the next call.
    if (resta.count() <= 0) return {};
    pollfd p{saida_, POLLIN, 0};
    // A timeout or interrupted poll loops back to recheck the deadline.
    if (poll(&p, 1, static_cast<int>(resta.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(saida_, buffer, sizeof buffer);
    if (n <= 0) {
      std::string l = std::move(pendente_);
      pendente_.clear();
      return l;
    }
    pendente_.append(buffer, static_cast<size_t>(n));
  }
}

void Processo::escreve(const std::string& texto) {
  // A child that ended early closes the pipe: a failed write, not a signal
  // that kills the test.
  signal(SIGPIPE, SIG_IGN);
  std::size_t feito = 0;
  // The loop resumes after partial writes; with no input pipe, or after fechaEntrada, nothing is
  // written.
  while (entrada_ >= 0 && feito < texto.size()) {
    const ssize_t n = write(entrada_, texto.data() + feito, texto.size() - feito);
    if (n <= 0) break;  // it ended: what it read is what the test looks at
    feito += static_cast<std::size_t>(n);
  }
}

void Processo::fechaEntrada() {
  if (entrada_ >= 0) close(entrada_);
  entrada_ = -1;
}

// Like linha, but searches for texto anywhere: with "abcOKxy" pending and texto "OK" it returns
// "abcOK" and keeps "xy". On timeout or end of output it returns all that is pending and clears
// it.
std::string Processo::ate(const std::string& texto, std::chrono::seconds prazo) {
  const auto limite = std::chrono::steady_clock::now() + prazo;
  std::string visto;
  for (;;) {
    if (const auto achado = pendente_.find(texto); achado != std::string::npos) {
      visto += pendente_.substr(0, achado + texto.size());
      pendente_.erase(0, achado + texto.size());
      return visto;
    }
    const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
    pollfd p{saida_, POLLIN, 0};
    if (resta.count() <= 0 || poll(&p, 1, static_cast<int>(resta.count())) <= 0) break;
    char buffer[4096];
    const ssize_t n = read(saida_, buffer, sizeof buffer);
    if (n <= 0) break;
    pendente_.append(buffer, static_cast<size_t>(n));
  }
  visto += pendente_;
  pendente_.clear();
  return visto;
}

// read blocks until the child closes its standard output, so this returns only once the child has
// ended or closed it.
std::string Processo::restoDaSaida() {
  std::string tudo = std::move(pendente_);
  pendente_.clear();
  char buffer[4096];
  ssize_t n;
  while ((n = read(saida_, buffer, sizeof buffer)) > 0) tudo.append(buffer, static_cast<size_t>(n));
  return tudo;
}

int Processo::espera() {
  if (status_ >= 0) return status_;
  int s = 0;
  while (waitpid(pid_, &s, 0) < 0 && errno == EINTR) {
  }
  // A child killed by SIGTERM (15) gives 143.
  status_ = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
  return status_;
}

int Processo::termina(int sinal) {
  // No signal goes to a reaped child, whose pid may already belong to another process.
  if (status_ < 0) kill(pid_, sinal);
  return espera();
}

// The file is read again on each call, so it shows everything written so far.
std::string Processo::erros() const { return leArquivo(arquivoErros_); }

}  // namespace tests
