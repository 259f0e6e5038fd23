// gravex-service: the scale behind libGravex.so as the remote scale service.
#include "server/Programa.h"

int main(int argc, char** argv) { return server::executaServico(argc, argv, GRAVEX_VERSAO); }
