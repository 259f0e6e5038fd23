// TesteGravexPorta: opens a typed port through the scale library by hand.
// libGravex.so is bound by the system's loader before this runs.
#include "testtools/comum/Programa.h"
#include "testtools/TesteGravexPorta/Unit1.h"

int main(int argc, char* argv[]) {
  return testtools::executa<TForm1>(
      argc, argv,
      "Tries the scale library by hand on a typed port: \"Conectar\", \"Ler Peso\" and \"Desconectar\".");
}
