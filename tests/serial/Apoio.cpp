/*
 * Runs the serial tests' real processes and files. Emulador starts the emulator binary with its
 * stdout piped back, takes its first line as the pseudo-terminal path, and hands out later lines
 * on demand, each within a 20 s deadline. Gravex dlopens a library file and resolves seven entry
 * points, throwing if any is missing. Pasta makes a unique temporary folder, removed with its
 * contents on destruction; mapeia writes Gravex.conf there and points GRAVEX_CONF at it.
 */
#include "Apoio.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

// The child gets this process's whole environment, GRAVEX_CONF included.
extern char** environ;

namespace teste {

namespace {

// Generous: the machine may be loaded; nothing in the tests waits this long
// when things work.
constexpr int kPacienciaMs = 20000;

}  // namespace

Emulador::Emulador(std::vector<std::string> opcoes) {
  int tubo[2];
  // Both ends are close-on-exec; only the dup2 copy on the child's stdout stays open across exec.
  if (pipe2(tubo, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_adddup2(&acoes, tubo[1], STDOUT_FILENO);
  std::vector<char*> argv{const_cast<char*>(GRAVEX_EMULADOR)};
  for (auto& o : opcoes) argv.push_back(o.data());
  argv.push_back(nullptr);
  const int erro = posix_spawn(&pid_, GRAVEX_EMULADOR, &acoes, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acoes);
  // The parent closes its write end so that read returns 0 once the emulator exits.
  close(tubo[1]);
  saida_ = tubo[0];
  if (erro != 0) throw std::runtime_error("posix_spawn");
  caminho_ = linha();
  if (caminho_.empty()) throw std::runtime_error("the emulator printed no path");
}

Emulador::~Emulador() {
  encerra();
  if (saida_ >= 0) close(saida_);
}

void Emulador::encerra() {
  // pid_ is set to -1 after the wait, so a second encerra, or the destructor after one, does
  // nothing.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// lido_ keeps bytes read past a newline for the next call: reading "a\nb" returns "a" and keeps
// "b". A deadline, EOF or read error gives "", which looks the same as an empty line. A poll
// timeout or error loops back to check the deadline.
std::string Emulador::linha() {
  const auto prazo = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPacienciaMs);
  for (;;) {
    if (const auto fim = lido_.find('\n'); fim != std::string::npos) {
      std::string linha = lido_.substr(0, fim);
      lido_.erase(0, fim + 1);
      return linha;
    }
    const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(
        prazo - std::chrono::steady_clock::now());
    if (falta.count() <= 0) return "";
    pollfd p{saida_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(falta.count())) <= 0) continue;
    char bytes[256];
    const ssize_t n = read(saida_, bytes, sizeof bytes);
    if (n <= 0) return "";
    lido_.append(bytes, static_cast<std::size_t>(n));
  }
}

// Skips other lines until the wanted one; each linha call has its own 20 s deadline, so the whole
// wait can run longer while lines keep coming.
bool Emulador::esperaRelato(const std::string& esperada) {
  for (std::string l = linha(); !l.empty(); l = linha())
    if (l == esperada) return true;
  return false;
}

Gravex::Gravex(const std::filesystem::path& arquivo) : arquivo_(arquivo) {
  // RTLD_NOW resolves every symbol at load; RTLD_LOCAL keeps this load's symbols from binding into
  // other loads.
  handle_ = dlopen(arquivo.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) throw std::runtime_error(dlerror());
  auto procura = [this](auto& f, const char* nome) {
    f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(handle_, nome));
    if (!f) throw std::runtime_error(std::string("missing ") + nome);
  };
  procura(alteraModelo_, "_AlteraModeloBalanca");
  procura(alteraModo_, "_AlteraModoOperacao");
  procura(abre_, "_AbrePortaSerial");
  procura(gravex_, "_Gravex");
  procura(fecha_, "_FechaPortaSerial");
  procura(motivo_, "GravexMotivo");
  procura(avisos_, "GravexAvisos");
}

Gravex::~Gravex() { descarrega(); }

std::string Gravex::le() const {
  // A null pointer from the library becomes an empty string.
  const char* peso = gravex_();
  return peso ? peso : "";
}

void Gravex::descarrega() {
  // handle_ is cleared so that the destructor never closes the handle twice.
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}

Pasta::Pasta() {
  std::string modelo = (std::filesystem::temp_directory_path() / "gravex-serial-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, giving a new folder name.
  if (!mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp");
  caminho_ = modelo;
}

Pasta::~Pasta() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(caminho_, ec);
}

std::filesystem::path Pasta::mapeia(const std::string& texto) const {
  const auto arquivo = caminho_ / "Gravex.conf";
  // The temporary stream is flushed and closed at the end of this statement, before GRAVEX_CONF is
  // set; setenv with 1 replaces any earlier value for the whole process.
  std::ofstream(arquivo, std::ios::binary) << texto;
  setenv("GRAVEX_CONF", arquivo.c_str(), 1);
  return arquivo;
}

}  // namespace teste
