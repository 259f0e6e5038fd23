// TesteGravex: tries the scale library by hand. libGravex.so is bound by the
// system's loader before this runs.
#include "testtools/comum/Programa.h"
#include "testtools/TesteGravex/Unit1.h"

int main(int argc, char* argv[]) {
  return testtools::executa<TForm1>(
      argc, argv,
      "Tries the scale library by hand: port, model and mode, then \"Conectar\", \"Ler Peso\" and \"Desconectar\".");
}
