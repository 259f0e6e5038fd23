// A scale reached through the scale library bound at run time: one reading
// hands over model and mode, opens the port by name, reads, closes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "Biblioteca.h"
#include "FuncoesGravex.h"
#include "GravexExtensoes.h"

namespace balanca {

class BalancaLocal {
 public:
  // Binds `arquivo` when it is given; otherwise libGravex.so from `diretorio`
  // first and then through the system's search. Throws plataforma::Falha when
  // the library cannot be loaded or lacks one of the five functions.
  static BalancaLocal vincula(const std::filesystem::path& arquivo, const std::filesystem::path& diretorio);

  // One reading: _AlteraModeloBalanca, _AlteraModoOperacao, _AbrePortaSerial,
  // then _Gravex and _FechaPortaSerial. A port that does not open is neither
  // read nor closed: the reading fails with a message naming the port, and
  // the library's reason when it can tell one.
  std::string le(const std::string& porta, int32_t modelo, int32_t modo);

  // The library's complaints about its port mapping, one per line; empty when
  // there are none or the library cannot tell.
  std::string avisos() const;

  const std::string& arquivo() const { return biblioteca_.arquivo(); }

 private:
  BalancaLocal(plataforma::Biblioteca biblioteca, plataforma::FuncoesGravex funcoes);

  plataforma::Biblioteca biblioteca_;
  plataforma::FuncoesGravex funcoes_;
  gravex::TGravexMotivo motivo_ = nullptr;
  gravex::TGravexAvisos avisos_ = nullptr;
};

// The name of the port at index `indice` of the configuration word ("COM1" for 0).
std::string nomeDaPorta(int32_t indice);

}  // namespace balanca
