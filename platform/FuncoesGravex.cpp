/*
 * Resolves the five required exports of a scale library into typed function pointers. The first
 * absent export throws a translated Falha naming the symbol and the library file, so a caller
 * never receives a partly filled set.
 */
#include "platform/FuncoesGravex.h"

#include "platform/Erros.h"
#include "platform/Traducao.h"

namespace platform {

namespace {

template <class Funcao>
Funcao procura(const Biblioteca& biblioteca, const char* nome) {
  void* endereco = biblioteca.procura(nome);
  if (!endereco)
    throw Falha(platform::formata(_("The function %s was not found in the library %s"), nome, biblioteca.arquivo()));
  // dlsym gives an untyped address; the cast assumes the export has the signature that the scale
  // typedef declares.
  return reinterpret_cast<Funcao>(endereco);
}

}  // namespace

FuncoesGravex procuraFuncoesGravex(const Biblioteca& biblioteca) {
  FuncoesGravex f{};
  f.Gravex = procura<scale::TGravex>(biblioteca, "_Gravex");
  f.AbrePortaSerial = procura<scale::TAbrePortaSerial>(biblioteca, "_AbrePortaSerial");
  f.FechaPortaSerial = procura<scale::TFechaPortaSerial>(biblioteca, "_FechaPortaSerial");
  f.AlteraModeloBalanca = procura<scale::TAlteraModeloBalanca>(biblioteca, "_AlteraModeloBalanca");
  f.AlteraModoOperacao = procura<scale::TAlteraModoOperacao>(biblioteca, "_AlteraModoOperacao");
  return f;
}

}  // namespace platform
