/*
 * Loads the scale library at run time and drives one reading at a time: model and mode, open,
 * read, close. The optional reason and warnings functions are looked up separately and used only
 * when present.
 */
#include "BalancaLocal.h"

#include <dlfcn.h>

#include "Erros.h"

namespace balanca {

BalancaLocal BalancaLocal::vincula(const std::filesystem::path& arquivo,
                                   const std::filesystem::path& diretorio) {
  auto biblioteca = arquivo.empty()
                        ? plataforma::Biblioteca::vincula(diretorio, gravex::kNomeBiblioteca)
                        : plataforma::Biblioteca::vincula({}, arquivo.string());
  if (!biblioteca) {
    // dlerror gives the loader's last message, which is added to the failure when there is one.
    const char* porque = ::dlerror();
    throw plataforma::Falha("Não foi possível carregar a biblioteca " +
                            (arquivo.empty() ? std::string(gravex::kNomeBiblioteca) : arquivo.string()) +
                            (porque ? std::string(": ") + porque : std::string()));
  }
  auto funcoes = plataforma::procuraFuncoesGravex(*biblioteca);
  return BalancaLocal(std::move(*biblioteca), funcoes);
}

BalancaLocal::BalancaLocal(plataforma::Biblioteca biblioteca, plataforma::FuncoesGravex funcoes)
    : biblioteca_(std::move(biblioteca)), funcoes_(funcoes) {
  // Our own library can say why a port did not open; others cannot.
  motivo_ = reinterpret_cast<gravex::TGravexMotivo>(biblioteca_.procura(gravex::kNomeGravexMotivo));
  avisos_ = reinterpret_cast<gravex::TGravexAvisos>(biblioteca_.procura(gravex::kNomeGravexAvisos));
}

std::string BalancaLocal::le(const std::string& porta, int32_t modelo, int32_t modo) {
  funcoes_.AlteraModeloBalanca(modelo);
  funcoes_.AlteraModoOperacao(modo);
  // A result of zero or below counts as not opened, and the port is then not closed.
  if (funcoes_.AbrePortaSerial(porta.c_str()) <= 0) {
    const std::string motivo = motivo_ ? gravex::textoOuVazio(motivo_()) : "";
    throw plataforma::Falha("Não foi possível abrir a porta serial " + porta +
                            (motivo.empty() ? std::string() : ": " + motivo));
  }
  std::string peso = gravex::textoOuVazio(funcoes_.Gravex());
  funcoes_.FechaPortaSerial();
  return peso;
}

std::string BalancaLocal::avisos() const {
  return avisos_ ? gravex::textoOuVazio(avisos_()) : std::string();
}

// Widening to int64 before adding keeps the largest index from overflowing: 0 gives "COM1",
// 2147483647 gives "COM2147483648".
std::string nomeDaPorta(int32_t indice) { return "COM" + std::to_string(int64_t{indice} + 1); }

}  // namespace balanca
