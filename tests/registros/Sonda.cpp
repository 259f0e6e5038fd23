// A writer of the store as a child process of the tests: stores weighings
// one after another and prints each one's id only once it is answered as
// stored, so that a test that kills it knows what was answered.
//   gravex-registros-sonda STORE COUNT [FILE-SIZE-LIMIT]
// COUNT 0: until killed. A file-size limit (bytes) stands for a full disk.
// "hold" as COUNT: opens the store, prints "open" and holds it until
// killed.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "registros/Armazem.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  if (argc > 3) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlim_t limite = std::strtoull(argv[3], nullptr, 10);
    const rlimit r{limite, limite};
    if (setrlimit(RLIMIT_FSIZE, &r) != 0) return 2;
  }
  try {
    registros::Armazem armazem({argv[1]});
    if (std::string(argv[2]) == "hold") {
      std::cout << "open" << std::endl;
      for (;;) ::pause();
    }
    const long n = std::strtol(argv[2], nullptr, 10);
    for (long i = 0; n == 0 || i < n; ++i) {
      registros::Registro r;
      r.porta = "COM1";
      r.bruto = "12.340";
      r.tara = "0.340";
      r.liquido = "12.000";
      r.unidade = "kg";
      r.casas = 3;
      r.estavel = true;
      r.referencia = "ticket " + std::to_string(i);
      r.quadros = "5354";
      const auto gravado = armazem.grava(r);
      std::cout << gravado.id << std::endl;
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
  return 0;
}
