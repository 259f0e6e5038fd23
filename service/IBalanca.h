// The remote scale service as its callers see it.
//
// Start-up, once, before any window:   NS_IBalanca::registraIBalanca();
// A connection (see THTTPRIO.h for the owner's rules):
//   auto rio = std::make_unique<service::THTTPRIO>();
//   rio->defineUrl("http://host/scripts/merak.exe/soap/IBalanca");
//   service::ReferenciaContada<NS_IBalanca::IBalanca> balanca;
//   if (rio->QueryInterface(balanca) == service::S_OK) balanca->Gravex();
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "service/Configuracao.h"
#include "service/Invocavel.h"
#include "service/Registro.h"
#include "service/VocabularioSoap.h"

namespace NS_IBalanca {

class IBalanca : public service::IInvokable {
 public:
  static constexpr service::TGUID IID = {
      0x3985CFE4, 0x68A7, 0xCEE1, {0xB4, 0x2B, 0x9E, 0x47, 0xF0, 0xA1, 0x10, 0xED}};

  // The service's current configuration word.
  virtual int32_t LeConfiguracao() = 0;
  // Replaces the service's configuration word.
  virtual void AlteraConfiguracao(int32_t Configuracao) = 0;
  // Reads the scale; the weight text as the service got it (UTF-8 bytes).
  virtual std::string Gravex() = 0;

 protected:
  ~IBalanca() = default;
};

inline constexpr std::string_view kEspacoDeNomes = service::kNsBalanca;
inline constexpr std::string_view kAcaoSoapPadrao = service::kAcaoSoapPadrao;

// The type description of IBalanca as the registry keeps it.
const service::InfoDeTipo& infoDeTipoIBalanca();

// The two registration steps: IBalanca with its namespace and an empty WSDL
// encoding, then its default SOAP action. Calling it again changes nothing.
void registraIBalanca();

}  // namespace NS_IBalanca
