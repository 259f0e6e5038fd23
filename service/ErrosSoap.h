// Failures of a SOAP call. Every one carries the text shown to the user; the
// silent abort is platform::EAbort (nothing raises it on Linux: there is no
// offline mode and no HTTP error dialog).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Erros.h"

namespace service {

// A text from an answer as it may be echoed in a message: at most 200
// characters (UTF-8), the rest cut and marked with "…", so that a hostile or
// broken service cannot make a failure message of a megabyte.
inline constexpr std::size_t kEcoMaximo = 200;
inline std::string eco(std::string_view texto) {
  std::size_t caracteres = 0;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    if ((static_cast<unsigned char>(texto[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (++caracteres > kEcoMaximo) return std::string(texto.substr(0, i)) + "\xE2\x80\xA6";
  }
  return std::string(texto);
}

// The exchange itself failed: transport ("%s - URL:%s - SOAPAction:%s"), an
// HTTP status of 300 or above other than 500 ("%s (%d) - '%s'"), or an answer
// body over the size limit. status() is the HTTP status, 0 for transport.
class ESOAPHTTPException : public platform::Falha {
 public:
  ESOAPHTTPException(const std::string& mensagem, int status)
      : Falha(mensagem), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// A SOAP Fault sent by the service: the message is its faultstring.
class ERemotableException : public platform::Falha {
 public:
  ERemotableException(const std::string& faultString, std::string faultCode,
                      std::string faultActor, std::string faultDetail)
      : Falha(faultString),
        faultCode_(std::move(faultCode)),
        faultActor_(std::move(faultActor)),
        faultDetail_(std::move(faultDetail)) {}
  const std::string& faultCode() const { return faultCode_; }
  const std::string& faultActor() const { return faultActor_; }
  const std::string& faultDetail() const { return faultDetail_; }  // XML text of detail

 private:
  std::string faultCode_, faultActor_, faultDetail_;
};

}  // namespace service
