// Failures of a SOAP call. Every one carries the text shown to the user; the
// silent abort is plataforma::EAbort (nothing raises it on Linux: there is no
// offline mode and no HTTP error dialog).
#pragma once

#include <string>

#include "Erros.h"

namespace soap {

// The exchange itself failed: transport ("%s - URL:%s - SOAPAction:%s"), an
// HTTP status of 300 or above other than 500 ("%s (%d) - '%s'"), or an answer
// body over the size limit. Status() is the HTTP status, 0 for transport.
class ESOAPHTTPException : public plataforma::Falha {
 public:
  ESOAPHTTPException(const std::string& mensagem, int status)
      : Falha(mensagem), status_(status) {}
  int Status() const { return status_; }

 private:
  int status_;
};

// A SOAP Fault sent by the service: the message is its faultstring.
class ERemotableException : public plataforma::Falha {
 public:
  ERemotableException(const std::string& faultString, std::string faultCode,
                      std::string faultActor, std::string faultDetail)
      : Falha(faultString),
        faultCode_(std::move(faultCode)),
        faultActor_(std::move(faultActor)),
        faultDetail_(std::move(faultDetail)) {}
  const std::string& FaultCode() const { return faultCode_; }
  const std::string& FaultActor() const { return faultActor_; }
  const std::string& FaultDetail() const { return faultDetail_; }  // XML text of detail

 private:
  std::string faultCode_, faultActor_, faultDetail_;
};

}  // namespace soap
