// A program of ours run as a real child process: its standard output comes
// through a pipe, its standard error goes to a file the test reads.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tests {

class Processo {
 public:
  // Starts `programa` with `argumentos`; `ambiente` is added to (or replaces
  // entries of) this process's environment. Its standard input is empty,
  // or with `comEntrada` a pipe that escreve() feeds.
  Processo(const std::string& programa, const std::vector<std::string>& argumentos,
           const std::map<std::string, std::string>& ambiente = {}, bool comEntrada = false);
  ~Processo();
  Processo(const Processo&) = delete;
  Processo& operator=(const Processo&) = delete;

  // The next line of its standard output, without the line end; empty when
  // the output ended or nothing came within `prazo`.
  std::string linha(std::chrono::seconds prazo = std::chrono::seconds(60));
  // Everything else it writes to standard output, until it ends.
  std::string restoDaSaida();
  // Sends `sinal` and waits for the end; the exit status (128+n for a signal).
  int termina(int sinal);
  // Waits for the end; the exit status.
  int espera();
  // Writes to its standard input (comEntrada); fechaEntrada() ends it.
  void escreve(const std::string& texto);
  void fechaEntrada();
  // What it wrote to standard output up to and including `texto` (or all
  // that came within `prazo`), taken from what linha() gives.
  std::string ate(const std::string& texto, std::chrono::seconds prazo = std::chrono::seconds(60));
  // What it wrote to standard error so far.
  std::string erros() const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int saida_ = -1;
  int entrada_ = -1;
  std::string pendente_;
  std::filesystem::path arquivoErros_;
  int status_ = -1;
};

}  // namespace tests
