#include "FuncoesGravex.h"

#include "Erros.h"
#include "platform/Traducao.h"

namespace plataforma {

namespace {

template <class Funcao>
Funcao procura(const Biblioteca& biblioteca, const char* nome) {
  void* endereco = biblioteca.procura(nome);
  if (!endereco)
    throw Falha(std::string(_("The function ")) + nome + _(" was not found in the library ") +
                biblioteca.arquivo());
  return reinterpret_cast<Funcao>(endereco);
}

}  // namespace

FuncoesGravex procuraFuncoesGravex(const Biblioteca& biblioteca) {
  FuncoesGravex f{};
  f.Gravex = procura<gravex::TGravex>(biblioteca, "_Gravex");
  f.AbrePortaSerial = procura<gravex::TAbrePortaSerial>(biblioteca, "_AbrePortaSerial");
  f.FechaPortaSerial = procura<gravex::TFechaPortaSerial>(biblioteca, "_FechaPortaSerial");
  f.AlteraModeloBalanca = procura<gravex::TAlteraModeloBalanca>(biblioteca, "_AlteraModeloBalanca");
  f.AlteraModoOperacao = procura<gravex::TAlteraModoOperacao>(biblioteca, "_AlteraModoOperacao");
  return f;
}

}  // namespace plataforma
